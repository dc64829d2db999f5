#include <math.h>

#include "vellamore3d/engine.h"

#define LOWPASS_E 2.71828182845904523536
#define LOWPASS_LN2 0.69314718055994530942

/* Normalised cut-off (cycles per sample) of sample i for time scale d. */
static double decay_cutoff(int32_t shape, double i, double d)
{
    switch (shape) {
    case 1:
        return exp(1.0 - i / d) * 0.5 / LOWPASS_E;
    case 2:
        return exp(1.0 - (i * i) / (d * d)) * 0.5 / LOWPASS_E;
    case 3:
        return (1.0 - i / d) * 0.5;
    default:
        return log(2.0 - i / d) * 0.5 / LOWPASS_LN2;
    }
}

void lowpass_decay(float* x, int32_t n, int32_t length, int32_t shape)
{
    /* the shapes are defined for positive lengths only: 0 would divide by
     * zero and a negative one drives the filter out of its stable range */
    if (!x || n <= 0 || length <= 0 || shape < 1 || shape > 4)
        return;
    const double d = shape <= 2 ? (double)length : 2.0 * (double)length;
    double x_prev = 0.0, y_prev = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        double s = decay_cutoff(shape, (double)i, d);
        if (isnan(s) || s < 0.0)
            s = 0.0;
        const double c = tan(M_PI * s);
        const double a = 1.0 / (1.0 + c);
        const double input = (double)x[i];
        const double y = (x_prev + input) * (c * a) - (y_prev * (c - 1.0)) * a;
        x_prev = input;
        x[i] = (float)y;
        y_prev = y;
    }
}
