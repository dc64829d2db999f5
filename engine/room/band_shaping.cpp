#include "engine/room/band_shaping.h"

#include <emmintrin.h>
#include <math.h>
#include <string.h>

#include "engine/common/consistency_report.h"

#define BAND_TAPS 96
#define BAND_CENTRE_TAP 48
#define TAP_GROUP 8

double band_position(int32_t band)
{
    const double s = band / 48.0;
    if (s < 0.0125)
        return 0.0;
    if (s >= 0.8)
        return 1.0;
    /* ln(80 s) / ln(64): 0 at s = 0.0125, 1 at s = 0.8 */
    return (log(s) + 4.382026634673881) / 4.1588830833596715;
}

double source_directivity_gain(double angle, double band_pos)
{
    /* An infinite or not-a-number angle names no direction: no directivity. */
    if (!isfinite(angle))
        return 1.0;

    /* Ellipse x^2/a^2 + (y - c)^2/e^2 = 1; the source faces -y and sits at the origin. */
    const double a = 1.0 - 0.8 * band_pos;
    const double e = 1.0 - 0.5 * band_pos;
    const double c = -0.5 * band_pos;

    /* fmod keeps the wrap bounded for any finite angle, however large. */
    angle = fmod(angle, 360.0);
    if (angle < 0.0)
        angle += 360.0;
    if (angle > 180.0)
        angle = 360.0 - angle;
    const double phi = angle - 90.0;

    if (phi == 90.0)
        return pow(10.0, 36.0 * ((c - 1.0) + e) / 20.0);
    if (phi == -90.0)
        return 1.0;

    const double t = tan(phi * M_PI / 180.0);
    const double a2 = a * a;
    const double alpha = a2 * t * t + e * e;
    const double beta = c * -2.0 * a2 * t;
    const double discriminant = beta * beta - (c * c - e * e) * a2 * 4.0 * alpha;
    if (discriminant < 0.0) {
        report_internal_error("DS00");
        return 1.0;
    }
    const double x = (sqrt(discriminant) - beta) / (2.0 * alpha);
    const double y = t * x;
    const double d = sqrt(x * x + y * y);
    return pow(10.0, 36.0 * (d - 1.0) / 20.0);
}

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
static void filter_in_place(float* h, const float* taps, float* scratch, int32_t length)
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

void apply_band_gains(work_area* work, int32_t length, const double gains[BAND_COUNT])
{
    int32_t equal = 1;
    for (int32_t b = 1; b < BAND_COUNT; ++b) {
        if (gains[b] != gains[0]) {
            equal = 0;
            break;
        }
    }
    if (equal) {
        const double g = gains[0];
        for (int32_t i = 0; i < length; ++i) {
            work->hrir_left[i] = (float)((double)work->hrir_left[i] * g);
            work->hrir_right[i] = (float)((double)work->hrir_right[i] * g);
        }
        return;
    }

    /* Linear-phase cosine series, even about the centre tap: tap (k + 48) mod 96
     * holds sum_b g_b cos(pi k b / 48) / 48, each f32 multiply-add in
     * ascending b from a cleared tap. Eight taps are formed side by side. */
    float* taps = work->band_filter;
    memset(taps, 0, sizeof(float) * BAND_TAPS);
    for (int32_t k0 = 0; k0 < BAND_TAPS; k0 += TAP_GROUP) {
        float acc[TAP_GROUP];
        for (int32_t j = 0; j < TAP_GROUP; ++j)
            acc[j] = taps[(k0 + j + BAND_CENTRE_TAP) % BAND_TAPS];
        const float* basis = &work->band_basis[BAND_COUNT * k0];
        for (int32_t b = 0; b < BAND_COUNT; ++b) {
            const float g = (float)gains[b];
            for (int32_t j = 0; j < TAP_GROUP; ++j)
                acc[j] += g * basis[BAND_COUNT * j + b];
        }
        for (int32_t j = 0; j < TAP_GROUP; ++j)
            taps[(k0 + j + BAND_CENTRE_TAP) % BAND_TAPS] = acc[j];
    }
    filter_in_place(work->hrir_left, taps, work->filter_scratch, length);
    filter_in_place(work->hrir_right, taps, work->filter_scratch, length);
}
