#include "engine/render/complex_mac_kernels.h"

#include <emmintrin.h>

/* Four complex values per step: the interleaved operands are split into real
 * and imaginary lanes, the products formed lane by lane, and the two results
 * interleaved again before they are added to acc (or stored). Loads and
 * stores are unaligned: callers' arrays need only the alignment of
 * fftwf_complex. */
static inline void product_step(const float* pa, const float* pb, __m128* p01, __m128* p23)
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

void complex_mac_conj_sse2(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* acc,
                           int32_t count)
{
    const float* pa = &a[0][0];
    const float* pb = &b[0][0];
    float* pacc = &acc[0][0];
    for (int32_t m = 0; m < count; m += 4) {
        __m128 p01, p23;
        product_step(pa + 2 * m, pb + 2 * m, &p01, &p23);
        _mm_storeu_ps(pacc + 2 * m, _mm_add_ps(_mm_loadu_ps(pacc + 2 * m), p01));
        _mm_storeu_ps(pacc + 2 * m + 4, _mm_add_ps(_mm_loadu_ps(pacc + 2 * m + 4), p23));
    }
}

void complex_mul_conj_sse2(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* out,
                           int32_t count)
{
    const float* pa = &a[0][0];
    const float* pb = &b[0][0];
    float* pout = &out[0][0];
    for (int32_t m = 0; m < count; m += 4) {
        __m128 p01, p23;
        product_step(pa + 2 * m, pb + 2 * m, &p01, &p23);
        _mm_storeu_ps(pout + 2 * m, p01);
        _mm_storeu_ps(pout + 2 * m + 4, p23);
    }
}
