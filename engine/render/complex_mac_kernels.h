#ifndef VM3D_ENGINE_RENDER_COMPLEX_MAC_KERNELS_H
#define VM3D_ENGINE_RENDER_COMPLEX_MAC_KERNELS_H

#include <emmintrin.h>

#include "vellamore3d/engine.h"

/* The instruction-set builds of the complex multiply-accumulate. Each build
 * lives in a file named for its instruction set (complex_mac_sse2.cpp,
 * complex_mac_avx.cpp), complex_mac.cpp chooses one once, and the tests hold
 * every build to the scalar formula bit for bit. SIMD code of the engine is
 * written with the <immintrin.h> intrinsics throughout.
 *
 * For m below count, a multiple of 4: p = a[m] * conj(b[m]), then
 * acc[m] += p (mac) or out[m] = p (mul). Every build computes
 * p.re = a.re b.re + a.im b.im and p.im = b.re a.im - a.re b.im with each
 * product rounded, then the sum, then the addition to acc, and no fused
 * multiply-add, so all give the same results as the scalar formula. */
typedef void (*complex_mac_kernel)(const fftwf_complex* a, const fftwf_complex* b,
                                   fftwf_complex* acc, int32_t count);

/* The step every build shares for a group of four. */
/* Four complex values per step: the interleaved operands are split into real
 * and imaginary lanes, the products formed lane by lane, and the two results
 * interleaved again before they are added to acc (or stored). Loads and
 * stores are unaligned: callers' arrays need only the alignment of
 * fftwf_complex. */
static inline void complex_product_step4(const float* pa, const float* pb, __m128* p01, __m128* p23)
{
    const __m128 a01 = _mm_loadu_ps(pa);
    const __m128 a23 = _mm_loadu_ps(pa + 4);
    const __m128 b01 = _mm_loadu_ps(pb);
    const __m128 b23 = _mm_loadu_ps(pb + 4);
    const __m128 are = _mm_shuffle_ps(a01, a23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 aim = _mm_shuffle_ps(a01, a23, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 bre = _mm_shuffle_ps(b01, b23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 bim = _mm_shuffle_ps(b01, b23, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 re = _mm_add_ps(_mm_mul_ps(are, bre), _mm_mul_ps(aim, bim));
    const __m128 im = _mm_sub_ps(_mm_mul_ps(bre, aim), _mm_mul_ps(are, bim));
    /* back to interleaved order: (re0 im0 re1 im1), (re2 im2 re3 im3) */
    *p01 = _mm_unpacklo_ps(re, im);
    *p23 = _mm_unpackhi_ps(re, im);
}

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
