#include "engine/room/band_shaping.h"

#include <math.h>
#include <string.h>

#include "engine/common/consistency_report.h"
#include "engine/common/isa_level.h"
#include "engine/room/band_filter_kernels.h"

/* Cosine basis of the band filter; the conversions are in this order so that
 * every entry rounds the same way on every build. */
void fill_band_basis(float* basis)
{
    for (int32_t k = 0; k < BAND_TAPS; ++k)
        for (int32_t b = 0; b < BAND_COUNT; ++b) {
            const double angle = (double)(float)(k * b) * M_PI / 48.0;
            basis[BAND_COUNT * k + b] = cosf((float)angle) / 48.0f;
        }
}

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

/* The builds side by side, one per instruction set; each gives the same taps
 * and samples bit for bit. */
typedef struct band_filter_build {
    band_taps_kernel taps;
    int32_t transposed_basis; /* the taps read the transposed basis */
    band_filter_kernel filter;
} band_filter_build;

static const band_filter_build SSE2_BUILD = {band_taps_sse2, 0, band_filter_sse2};
static const band_filter_build AVX2_BUILD = {band_taps_avx2, 1, band_filter_avx2};

/* The widest build the machine runs (or VM3D_ISA allows), chosen once. */
static const band_filter_build* chosen_build(void)
{
    static const band_filter_build* const build =
        isa_level() >= ISA_AVX2 ? &AVX2_BUILD : &SSE2_BUILD;
    return build;
}

/* The band basis with bands as rows (entry 96b + k). */
typedef struct transposed_basis {
    float values[BAND_COUNT * BAND_TAPS];
} transposed_basis;

static transposed_basis make_transposed_basis(void)
{
    transposed_basis t;
    float basis[BAND_TAPS * BAND_COUNT];
    fill_band_basis(basis);
    for (int32_t k = 0; k < BAND_TAPS; ++k)
        for (int32_t b = 0; b < BAND_COUNT; ++b)
            t.values[BAND_TAPS * b + k] = basis[BAND_COUNT * k + b];
    return t;
}

const float* band_basis_transposed(void)
{
    static const transposed_basis transposed = make_transposed_basis();
    return transposed.values;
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
     * holds sum_b g_b cos(pi k b / 48) / 48 (band_filter_kernels.h). */
    const band_filter_build* build = chosen_build();
    build->taps(gains, build->transposed_basis ? band_basis_transposed() : work->band_basis,
                work->band_filter);
    build->filter(work->hrir_left, work->band_filter, work->filter_scratch, length);
    build->filter(work->hrir_right, work->band_filter, work->filter_scratch, length);
}
