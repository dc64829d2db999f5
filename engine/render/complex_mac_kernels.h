#ifndef VM3D_ENGINE_RENDER_COMPLEX_MAC_KERNELS_H
#define VM3D_ENGINE_RENDER_COMPLEX_MAC_KERNELS_H

#include "vellamore3d/engine.h"

/* For m below count, a multiple of 4: p = a[m] * conj(b[m]), then
 * acc[m] += p (mac) or out[m] = p (mul). Every build computes
 * p.re = a.re b.re + a.im b.im and p.im = b.re a.im - a.re b.im with each
 * product rounded, then the sum, then the addition to acc, and no fused
 * multiply-add, so all give the same results as the scalar formula. */
typedef void (*complex_mac_kernel)(const fftwf_complex* a, const fftwf_complex* b,
                                   fftwf_complex* acc, int32_t count);

/* Baseline build (SSE2, present on every x86-64 processor). */
void complex_mac_conj_sse2(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* acc,
                           int32_t count);
void complex_mul_conj_sse2(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* out,
                           int32_t count);

/* AVX build; call only when the processor and the system support AVX. */
void complex_mac_conj_avx(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* acc,
                          int32_t count);
void complex_mul_conj_avx(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* out,
                          int32_t count);

#endif
