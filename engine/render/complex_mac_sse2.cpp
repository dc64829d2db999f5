#include "engine/render/complex_mac_kernels.h"

void complex_mac_conj_sse2(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* acc,
                           int32_t count)
{
    const float* pa = &a[0][0];
    const float* pb = &b[0][0];
    float* pacc = &acc[0][0];
    for (int32_t m = 0; m < count; m += 4) {
        __m128 p01, p23;
        complex_product_step4(pa + 2 * m, pb + 2 * m, &p01, &p23);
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
        complex_product_step4(pa + 2 * m, pb + 2 * m, &p01, &p23);
        _mm_storeu_ps(pout + 2 * m, p01);
        _mm_storeu_ps(pout + 2 * m + 4, p23);
    }
}
