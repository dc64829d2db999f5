#include <emmintrin.h>
#include <string.h>

#include "engine/room/band_filter_kernels.h"

#define TAP_GROUP 8

#define OUTPUT_BLOCK 16
#define HEAD_OUTPUTS 96 /* the outputs that see fewer than 96 taps, rounded up to whole blocks */

/* Outputs n0 .. n0 + OUTPUT_BLOCK - 1 of the convolution from x, where x[n - m]
 * is the sample that tap m meets at output n. Every output adds its 96
 * products in ascending m from 0; the lanes run across outputs, and each
 * lane rounds as the scalar product and sum would (no fused multiply-add). */
static void filter_block(const float* x, const float* taps, float out[OUTPUT_BLOCK])
{
    __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    for (int32_t m = 0; m < BAND_TAPS; ++m) {
        const __m128 tap = _mm_set1_ps(taps[m]);
        const float* in = x - m;
        a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(in), tap));
        a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(in + 4), tap));
        a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_loadu_ps(in + 8), tap));
        a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_loadu_ps(in + 12), tap));
    }
    _mm_storeu_ps(out, a0);
    _mm_storeu_ps(out + 4, a1);
    _mm_storeu_ps(out + 8, a2);
    _mm_storeu_ps(out + 12, a3);
}

/* Causal convolution of h with the taps, cut to `length` samples, through the
 * scratch buffer: output n is the f32 sum over m = 0 .. min(95, n) of
 * h[n - m] taps[m], added in ascending m. The first outputs read a copy of h
 * with zeros before it, so the products of taps beyond n are zeros added
 * after the real ones and leave the sum as it is. */
void band_filter_sse2(float* h, const float* taps, float* scratch, int32_t length)
{
    memset(scratch, 0, sizeof(float) * (size_t)length);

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
    for (int32_t n = n0; n < length; ++n) {
        float sum = 0.0f;
        for (int32_t m = 0; m < BAND_TAPS; ++m)
            sum += h[n - m] * taps[m];
        scratch[n] = sum;
    }
    memcpy(h, scratch, sizeof(float) * (size_t)length);
}

/* Eight taps are formed side by side, each from a cleared tap in ascending
 * band order. */
void band_taps_sse2(const double gains[BAND_COUNT], const float* basis, float taps[BAND_TAPS])
{
    memset(taps, 0, sizeof(float) * BAND_TAPS);
    for (int32_t k0 = 0; k0 < BAND_TAPS; k0 += TAP_GROUP) {
        float acc[TAP_GROUP];
        for (int32_t j = 0; j < TAP_GROUP; ++j)
            acc[j] = taps[(k0 + j + BAND_CENTRE_TAP) % BAND_TAPS];
        const float* rows = &basis[BAND_COUNT * k0];
        for (int32_t b = 0; b < BAND_COUNT; ++b) {
            const float g = (float)gains[b];
            for (int32_t j = 0; j < TAP_GROUP; ++j)
                acc[j] += g * rows[BAND_COUNT * j + b];
        }
        for (int32_t j = 0; j < TAP_GROUP; ++j)
            taps[(k0 + j + BAND_CENTRE_TAP) % BAND_TAPS] = acc[j];
    }
}
