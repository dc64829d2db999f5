#include <immintrin.h>

#include "engine/render/value_scan_kernels.h"

/* Four values per instruction and four results side by side: sixteen values
 * per step; a remainder below sixteen goes four, then one, at a time. */
__attribute__((target("avx"))) int32_t any_nan_avx(const double* values, int32_t n)
{
    __m256d f0 = _mm256_setzero_pd(), f1 = f0, f2 = f0, f3 = f0;
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256d v0 = _mm256_loadu_pd(values + i), v1 = _mm256_loadu_pd(values + i + 4);
        const __m256d v2 = _mm256_loadu_pd(values + i + 8), v3 = _mm256_loadu_pd(values + i + 12);
        f0 = _mm256_or_pd(f0, _mm256_cmp_pd(v0, v0, _CMP_UNORD_Q));
        f1 = _mm256_or_pd(f1, _mm256_cmp_pd(v1, v1, _CMP_UNORD_Q));
        f2 = _mm256_or_pd(f2, _mm256_cmp_pd(v2, v2, _CMP_UNORD_Q));
        f3 = _mm256_or_pd(f3, _mm256_cmp_pd(v3, v3, _CMP_UNORD_Q));
    }
    for (; i + 4 <= n; i += 4) {
        const __m256d v = _mm256_loadu_pd(values + i);
        f0 = _mm256_or_pd(f0, _mm256_cmp_pd(v, v, _CMP_UNORD_Q));
    }
    int32_t any = _mm256_movemask_pd(_mm256_or_pd(_mm256_or_pd(f0, f1), _mm256_or_pd(f2, f3))) != 0;
    for (; i < n; ++i)
        any |= values[i] != values[i];
    return any;
}

/* Ordered comparisons: a value that is not a number is neither below 0 nor
 * above 1, as in the baseline. */
__attribute__((target("avx"))) int32_t any_outside_unit_avx(const double* values, int32_t n)
{
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    __m256d o0 = _mm256_setzero_pd(), o1 = o0;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256d v0 = _mm256_loadu_pd(values + i), v1 = _mm256_loadu_pd(values + i + 4);
        o0 = _mm256_or_pd(o0, _mm256_or_pd(_mm256_cmp_pd(v0, zero, _CMP_LT_OQ),
                                           _mm256_cmp_pd(v0, one, _CMP_GT_OQ)));
        o1 = _mm256_or_pd(o1, _mm256_or_pd(_mm256_cmp_pd(v1, zero, _CMP_LT_OQ),
                                           _mm256_cmp_pd(v1, one, _CMP_GT_OQ)));
    }
    for (; i < n; i += 4) {
        const __m256d v = _mm256_loadu_pd(values + i);
        o0 = _mm256_or_pd(o0, _mm256_or_pd(_mm256_cmp_pd(v, zero, _CMP_LT_OQ),
                                           _mm256_cmp_pd(v, one, _CMP_GT_OQ)));
    }
    return _mm256_movemask_pd(_mm256_or_pd(o0, o1)) != 0;
}
