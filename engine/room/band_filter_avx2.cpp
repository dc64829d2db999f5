#include <immintrin.h>
#include <string.h>

#include "engine/room/band_filter_kernels.h"

/* 96 taps are twelve groups of eight: one accumulator per group, each band's
 * gain broadcast and multiplied into all of them, then added, in ascending
 * band order. Multiplications and additions stay separate, so every tap
 * rounds as the scalar formula does. */
__attribute__((target("avx2"))) void band_taps_avx2(const double gains[BAND_COUNT],
                                                    const float* basis_transposed,
                                                    float taps[BAND_TAPS])
{
    __m256 acc[BAND_TAPS / 8];
    for (int32_t i = 0; i < BAND_TAPS / 8; ++i)
        acc[i] = _mm256_setzero_ps();
    for (int32_t b = 0; b < BAND_COUNT; ++b) {
        const __m256 g = _mm256_set1_ps((float)gains[b]);
        const float* row = basis_transposed + BAND_TAPS * b;
        for (int32_t i = 0; i < BAND_TAPS / 8; ++i)
            acc[i] = _mm256_add_ps(acc[i], _mm256_mul_ps(g, _mm256_loadu_ps(row + 8 * i)));
    }
    /* tap (k + 48) mod 96 holds the series at k: the halves swap */
    for (int32_t i = 0; i < BAND_TAPS / 8; ++i)
        _mm256_storeu_ps(taps + (8 * i + BAND_CENTRE_TAP) % BAND_TAPS, acc[i]);
}

#define OUTPUT_BLOCK 32
#define HEAD_OUTPUTS 96 /* the outputs that see fewer than 96 taps, in whole blocks */

/* Outputs n0 .. n0 + 31 from x, where x[n - m] is the sample that tap m meets
 * at output n: every output adds its 96 products in ascending m from 0; the
 * lanes run across outputs. */
__attribute__((target("avx2"))) static void filter_block(const float* x, const float* taps,
                                                         float* out)
{
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    for (int32_t m = 0; m < BAND_TAPS; ++m) {
        const __m256 tap = _mm256_broadcast_ss(taps + m);
        const float* in = x - m;
        a0 = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_loadu_ps(in), tap));
        a1 = _mm256_add_ps(a1, _mm256_mul_ps(_mm256_loadu_ps(in + 8), tap));
        a2 = _mm256_add_ps(a2, _mm256_mul_ps(_mm256_loadu_ps(in + 16), tap));
        a3 = _mm256_add_ps(a3, _mm256_mul_ps(_mm256_loadu_ps(in + 24), tap));
    }
    _mm256_storeu_ps(out, a0);
    _mm256_storeu_ps(out + 8, a1);
    _mm256_storeu_ps(out + 16, a2);
    _mm256_storeu_ps(out + 24, a3);
}

/* Outputs past the last whole block, one at a time, in the same order. */
__attribute__((target("avx2"))) static float filter_one(const float* x, const float* taps)
{
    float sum = 0.0f;
    for (int32_t m = 0; m < BAND_TAPS; ++m)
        sum += x[-m] * taps[m];
    return sum;
}

/* The first outputs read a copy of h with zeros before it, so the products of
 * taps beyond n are zeros added after the real ones and leave the sum as it
 * is. */
__attribute__((target("avx2"))) void band_filter_avx2(float* h, const float* taps, float* scratch,
                                                      int32_t length)
{
    float padded[BAND_TAPS - 1 + HEAD_OUTPUTS] = {0.0f};
    const int32_t copied = length < HEAD_OUTPUTS ? length : HEAD_OUTPUTS;
    memcpy(padded + (BAND_TAPS - 1), h, sizeof(float) * (size_t)copied);
    for (int32_t n0 = 0; n0 < HEAD_OUTPUTS && n0 < length; n0 += OUTPUT_BLOCK) {
        float out[OUTPUT_BLOCK];
        filter_block(padded + (BAND_TAPS - 1) + n0, taps, out);
        const int32_t count = length - n0 < OUTPUT_BLOCK ? length - n0 : OUTPUT_BLOCK;
        memcpy(scratch + n0, out, sizeof(float) * (size_t)count);
    }
    int32_t n0 = HEAD_OUTPUTS;
    for (; n0 + OUTPUT_BLOCK <= length; n0 += OUTPUT_BLOCK)
        filter_block(h + n0, taps, scratch + n0);
    for (int32_t n = n0; n < length; ++n)
        scratch[n] = filter_one(h + n, taps);
    memcpy(h, scratch, sizeof(float) * (size_t)length);
}
