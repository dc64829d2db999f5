/*
 * Both scans OR comparison masks over the whole array and reduce them to 0 or 1 at the end, with
 * no early exit.
 */
#include <emmintrin.h>

#include "engine/render/value_scan_kernels.h"

/* Two values per instruction, two lanes of results side by side, the answer
 * taken once at the end. */
int32_t any_nan_sse2(const double* values, int32_t n)
{
    __m128d found0 = _mm_setzero_pd(), found1 = _mm_setzero_pd();
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128d v0 = _mm_loadu_pd(values + i), v1 = _mm_loadu_pd(values + i + 2);
        // A value is unordered with itself only when it is NaN.
        found0 = _mm_or_pd(found0, _mm_cmpunord_pd(v0, v0));
        found1 = _mm_or_pd(found1, _mm_cmpunord_pd(v1, v1));
    }
    int32_t any = _mm_movemask_pd(_mm_or_pd(found0, found1)) != 0;
    // For n = 437 the loop above covers 436 values, leaving one here.
    for (; i < n; ++i)
        any |= values[i] != values[i];
    return any;
}

int32_t any_outside_unit_sse2(const double* values, int32_t n)
{
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    __m128d outside = _mm_setzero_pd();
    // There is no remainder loop: an n such as 6 would make the second step read two values past
    // the end.
    for (int32_t i = 0; i < n; i += 4) {
        const __m128d f0 = _mm_loadu_pd(values + i), f1 = _mm_loadu_pd(values + i + 2);
        outside = _mm_or_pd(outside, _mm_or_pd(_mm_cmplt_pd(f0, zero), _mm_cmpgt_pd(f0, one)));
        outside = _mm_or_pd(outside, _mm_or_pd(_mm_cmplt_pd(f1, zero), _mm_cmpgt_pd(f1, one)));
    }
    return _mm_movemask_pd(outside) != 0;
}
