#include "engine/render/complex_mac_kernels.h"

#include <immintrin.h>

/* Eight complex values per step, the same split as the baseline within each
 * 128-bit lane (the lanes' order is permuted alike in every operand and
 * restored by the interleave); a remaining group of four takes the 128-bit
 * form of the same step. Multiplications and additions stay separate (no
 * FMA), so the results equal the baseline's. */
__attribute__((target("avx"))) static inline void product_step8(const float* pa, const float* pb,
                                                                __m256* p0, __m256* p1)
{
    const __m256 a0 = _mm256_loadu_ps(pa);
    const __m256 a1 = _mm256_loadu_ps(pa + 8);
    const __m256 b0 = _mm256_loadu_ps(pb);
    const __m256 b1 = _mm256_loadu_ps(pb + 8);
    const __m256 are = _mm256_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 aim = _mm256_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 bre = _mm256_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 bim = _mm256_shuffle_ps(b0, b1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 re = _mm256_add_ps(_mm256_mul_ps(are, bre), _mm256_mul_ps(aim, bim));
    const __m256 im = _mm256_sub_ps(_mm256_mul_ps(bre, aim), _mm256_mul_ps(are, bim));
    *p0 = _mm256_unpacklo_ps(re, im);
    *p1 = _mm256_unpackhi_ps(re, im);
}

__attribute__((target("avx"))) void complex_mac_conj_avx(const fftwf_complex* a,
                                                         const fftwf_complex* b, fftwf_complex* acc,
                                                         int32_t count)
{
    const float* pa = &a[0][0];
    const float* pb = &b[0][0];
    float* pacc = &acc[0][0];
    int32_t m = 0;
    for (; m + 8 <= count; m += 8) {
        __m256 p0, p1;
        product_step8(pa + 2 * m, pb + 2 * m, &p0, &p1);
        _mm256_storeu_ps(pacc + 2 * m, _mm256_add_ps(_mm256_loadu_ps(pacc + 2 * m), p0));
        _mm256_storeu_ps(pacc + 2 * m + 8, _mm256_add_ps(_mm256_loadu_ps(pacc + 2 * m + 8), p1));
    }
    for (; m < count; m += 4) {
        __m128 p01, p23;
        complex_product_step4(pa + 2 * m, pb + 2 * m, &p01, &p23);
        _mm_storeu_ps(pacc + 2 * m, _mm_add_ps(_mm_loadu_ps(pacc + 2 * m), p01));
        _mm_storeu_ps(pacc + 2 * m + 4, _mm_add_ps(_mm_loadu_ps(pacc + 2 * m + 4), p23));
    }
}

__attribute__((target("avx"))) void complex_mul_conj_avx(const fftwf_complex* a,
                                                         const fftwf_complex* b, fftwf_complex* out,
                                                         int32_t count)
{
    const float* pa = &a[0][0];
    const float* pb = &b[0][0];
    float* pout = &out[0][0];
    int32_t m = 0;
    for (; m + 8 <= count; m += 8) {
        __m256 p0, p1;
        product_step8(pa + 2 * m, pb + 2 * m, &p0, &p1);
        _mm256_storeu_ps(pout + 2 * m, p0);
        _mm256_storeu_ps(pout + 2 * m + 8, p1);
    }
    for (; m < count; m += 4) {
        __m128 p01, p23;
        complex_product_step4(pa + 2 * m, pb + 2 * m, &p01, &p23);
        _mm_storeu_ps(pout + 2 * m, p01);
        _mm_storeu_ps(pout + 2 * m + 4, p23);
    }
}
