#include "engine/room/band_shaping.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#define BAND_TAPS 96
#define BAND_CENTRE_TAP 48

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
        puts("*** luengine: internal error DS00");
        return 1.0;
    }
    const double x = (sqrt(discriminant) - beta) / (2.0 * alpha);
    const double y = t * x;
    const double d = sqrt(x * x + y * y);
    return pow(10.0, 36.0 * (d - 1.0) / 20.0);
}

/* Causal convolution of h with the taps, cut to `length` samples, through the
 * scratch buffer. Output n is the f32 sum over m = 0 .. min(95, n) of
 * h[n - m] taps[m] in ascending m; running m in the outer loop keeps that
 * order for every output and lets the inner loop run across outputs. */
static void filter_in_place(float* h, const float* taps, float* scratch, int32_t length)
{
    memset(scratch, 0, sizeof(float) * (size_t)length);
    for (int32_t m = 0; m < BAND_TAPS && m < length; ++m) {
        const float tap = taps[m];
        for (int32_t n = m; n < length; ++n)
            scratch[n] += h[n - m] * tap;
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
     * holds sum_b g_b cos(pi k b / 48) / 48, accumulated in ascending b. */
    float* taps = work->band_filter;
    memset(taps, 0, sizeof(float) * BAND_TAPS);
    for (int32_t k = 0; k < BAND_TAPS; ++k) {
        float* tap = &taps[(k + BAND_CENTRE_TAP) % BAND_TAPS];
        const float* basis = &work->band_basis[BAND_COUNT * k];
        for (int32_t b = 0; b < BAND_COUNT; ++b)
            *tap += (float)gains[b] * basis[b];
    }
    filter_in_place(work->hrir_left, taps, work->filter_scratch, length);
    filter_in_place(work->hrir_right, taps, work->filter_scratch, length);
}
