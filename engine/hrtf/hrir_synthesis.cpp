#include "engine/hrtf/hrir_synthesis.h"

#include <math.h>
#include <string.h>

#include "engine/common/consistency_report.h"
#include "engine/hrtf/direction_lookup.h"
#include "engine/hrtf/head_model.h"
#include "engine/render/work_area_frames.h"

/* Scratch frames of the minimum-phase step, one per ear. */
enum { FRAME_LEFT_SCRATCH = FRAME_SEGMENT, FRAME_RIGHT_SCRATCH = FRAME_PASS_OUT };

/* A cell holds at most 15 candidates (the loader refuses more); a larger
 * count is cut here so that the working values always fit. */
#define MAX_CELL_CANDIDATES 16

/* Lower bound of a candidate distance in the weights, so that a measured
 * direction dominates the mean without an infinite weight. */
static const double MIN_WEIGHT_DISTANCE = 0.00025;

/* Lower bound of a magnitude before its logarithm. */
static const double MIN_LOG_MAGNITUDE = 1.38778e-17;

int32_t round_half_up(double x)
{
    const double rounded = floor(x + 0.5);
    /* out-of-range values saturate instead of reaching an undefined conversion */
    if (!(rounded == rounded))
        return 0;
    if (rounded >= 2147483647.0)
        return INT32_MAX;
    if (rounded <= -2147483648.0)
        return INT32_MIN;
    return (int32_t)rounded;
}

/* Three selection passes over the working distances: each takes the smallest
 * distance strictly below 1.0 (the earliest on ties; a NaN never qualifies)
 * and marks it 1.0 so that no later pass takes it. Returns 0 when a pass
 * found no winner. */
static int32_t select_three(double* working, int32_t count, int32_t winners[3])
{
    for (int32_t pass = 0; pass < 3; ++pass) {
        double best = 1.0;
        int32_t chosen = -1;
        for (int32_t j = 0; j < count; ++j) {
            if (working[j] < best) {
                best = working[j];
                chosen = j;
            }
        }
        if (chosen < 0)
            return 0;
        working[chosen] = 1.0;
        winners[pass] = chosen;
    }
    return 1;
}

static int32_t hash_suits(const hrtf_hash* hash, const source_params* params, const work_area* work,
                          const hrtf_data* hrtf)
{
    /* The work area's block length is the frame size every spectrum must
     * have; the entry checks make it equal to the settings' block length. */
    return hash != 0 && hash->magic == HRTF_HASH_MAGIC && hash->spectra != 0 &&
           hash->block_length == params->block_length && hash->block_length == work->block_length &&
           hash->sample_rate == hrtf->sample_rate && hash->hrir_length == hrtf->hrir_length &&
           hash->direction_count == hrtf->direction_count &&
           hash->hrir_length <= hash->block_length;
}

/* One ear's spectrum of a cached pair spectrum (left ear in the real part,
 * right ear in the imaginary part), split by conjugate symmetry. */
static void split_cached_spectrum(const fftwf_complex* z, int32_t n2, int32_t ear, fftwf_complex* x)
{
    if (ear == 0) {
        x[0][0] = z[0][0];
        x[0][1] = 0.0f;
        for (int32_t k = 1; k < n2; ++k) {
            x[k][0] = (z[k][0] + z[n2 - k][0]) * 0.5f;
            x[k][1] = (z[k][1] - z[n2 - k][1]) * 0.5f;
        }
    } else {
        x[0][0] = z[0][1];
        x[0][1] = 0.0f;
        for (int32_t k = 1; k < n2; ++k) {
            x[k][0] = (z[k][1] + z[n2 - k][1]) * 0.5f;
            x[k][1] = (z[n2 - k][0] - z[k][0]) * 0.5f;
        }
    }
}

/* Adds weight times |x| into the real parts of the accumulator. */
static void accumulate_magnitude(const fftwf_complex* x, int32_t n2, double weight,
                                 fftwf_complex* sum)
{
    for (int32_t k = 0; k < n2; ++k) {
        const float power = x[k][0] * x[k][0] + x[k][1] * x[k][1];
        sum[k][0] = (float)((double)sum[k][0] + sqrt((double)power) * weight);
    }
}

static void scale_frame(fftwf_complex* frame, int32_t n2)
{
    const float n = (float)n2;
    for (int32_t k = 0; k < n2; ++k) {
        frame[k][0] = frame[k][0] / n;
        frame[k][1] = frame[k][1] / n;
    }
}

/* Exchanges the two halves of a frame through a scratch frame. */
static void rotate_half(fftwf_complex* frame, fftwf_complex* scratch, int32_t b)
{
    memcpy(scratch, frame, sizeof(fftwf_complex) * (size_t)(2 * b));
    memcpy(frame, scratch + b, sizeof(fftwf_complex) * (size_t)b);
    memcpy(frame + b, scratch, sizeof(fftwf_complex) * (size_t)b);
}

static void log_magnitude(const fftwf_complex* in, int32_t n2, fftwf_complex* out)
{
    for (int32_t k = 0; k < n2; ++k) {
        const float power = in[k][0] * in[k][0] + in[k][1] * in[k][1];
        double magnitude = sqrt((double)power);
        if (magnitude < MIN_LOG_MAGNITUDE)
            magnitude = MIN_LOG_MAGNITUDE;
        out[k][0] = (float)log(magnitude);
        out[k][1] = 0.0f;
    }
}

static void apply_window(fftwf_complex* frame, const float* window, int32_t n2)
{
    for (int32_t k = 0; k < n2; ++k) {
        frame[k][0] = frame[k][0] * window[k];
        frame[k][1] = frame[k][1] * window[k];
    }
}

static void complex_exponential(const fftwf_complex* in, int32_t n2, fftwf_complex* out)
{
    for (int32_t k = 0; k < n2; ++k) {
        const double magnitude = exp((double)in[k][0]);
        const double phase = (double)in[k][1];
        out[k][0] = (float)(magnitude * cos(phase));
        out[k][1] = (float)(magnitude * sin(phase));
    }
}

/* Real part of the frame read backwards from index 0, scaled by 1/n2. */
static void reverse_real(const fftwf_complex* in, int32_t n2, fftwf_complex* out)
{
    const float n = (float)n2;
    for (int32_t t = 0; t < n2; ++t)
        out[t][0] = in[(n2 - t) % n2][0] / n;
}

/* Writes the minimum-phase response m after its arrival delay into one ear
 * of the pair (already cleared). The delay is converted to a sample count
 * only once it is known to lie inside the response: a delay that is not a
 * number or leaves no sample leaves the ear silent, and one of 0 or below
 * places m from the first sample. */
static void place_delayed(const fftwf_complex* m, double delay_seconds, double sample_rate,
                          int32_t length, float* out)
{
    const double delay = sample_rate * delay_seconds;
    if (!(delay + 0.5 < (double)length))
        return;
    int32_t d = 0;
    if (delay + 0.5 >= 1.0)
        d = round_half_up(delay);
    for (int32_t t = d; t < length; ++t)
        out[t] = m[t - d][0];
}

static void interpolate_pair(const source_params* params, work_area* work, const hrtf_data* hrtf,
                             const hrtf_hash* hash, double azimuth_deg, double elevation_deg,
                             const int32_t candidates[3], const double distances[3])
{
    const int32_t b = work->block_length;
    const int32_t n2 = 2 * b;
    const int32_t length = hrtf->hrir_length;
    fftwf_complex** t = work->frames;

    double u[3];
    for (int32_t i = 0; i < 3; ++i)
        u[i] = 1.0 / (distances[i] > MIN_WEIGHT_DISTANCE ? distances[i] : MIN_WEIGHT_DISTANCE);
    const double u_sum = u[0] + u[1] + u[2];

    const int32_t use_hash = hash_suits(hash, params, work, hrtf);

    /* mean magnitude spectra, one per ear */
    memset(t[FRAME_LEFT_SPECTRUM], 0, sizeof(fftwf_complex) * (size_t)n2);
    memset(t[FRAME_RIGHT_SPECTRUM], 0, sizeof(fftwf_complex) * (size_t)n2);
    for (int32_t i = 0; i < 3; ++i) {
        const double weight = u[i] / u_sum;
        const int32_t c = candidates[i];
        for (int32_t ear = 0; ear < 2; ++ear) {
            if (use_hash) {
                split_cached_spectrum(hash->spectra[c][0], n2, ear, t[FRAME_SPECTRUM]);
            } else {
                const float* h = (ear == 0) ? hrtf->hrir_left[c] : hrtf->hrir_right[c];
                memset(t[FRAME_SEGMENT], 0, sizeof(fftwf_complex) * (size_t)n2);
                for (int32_t s = 0; s < length; ++s)
                    t[FRAME_SEGMENT][n2 - length + s][0] = h[length - 1 - s];
                fftwf_execute(work->room_plans[PLAN_FORWARD]);
            }
            accumulate_magnitude(t[FRAME_SPECTRUM], n2, weight,
                                 t[ear == 0 ? FRAME_LEFT_SPECTRUM : FRAME_RIGHT_SPECTRUM]);
        }
    }

    const double a = azimuth_deg * M_PI / 180.0;
    const double e = elevation_deg * M_PI / 180.0;
    const double direction[3] = {sin(a) * cos(e), sin(e), cos(a) * cos(e)};
    const double tau_left = head_torso_model(hrtf, direction, 0);
    const double tau_right = head_torso_model(hrtf, direction, 1);

    /* Minimum phase by the folded real cepstrum, both ears in lockstep, each
     * in its own time and spectrum frames. */
    fftwf_execute(work->room_plans[PLAN_LEFT_BACKWARD]);
    fftwf_execute(work->room_plans[PLAN_RIGHT_BACKWARD]);
    scale_frame(t[FRAME_LEFT_TIME], n2);
    scale_frame(t[FRAME_RIGHT_TIME], n2);
    rotate_half(t[FRAME_LEFT_TIME], t[FRAME_LEFT_SCRATCH], b);
    rotate_half(t[FRAME_RIGHT_TIME], t[FRAME_RIGHT_SCRATCH], b);
    fftwf_execute(work->room_plans[PLAN_LEFT_FORWARD]);
    fftwf_execute(work->room_plans[PLAN_RIGHT_FORWARD]);

    log_magnitude(t[FRAME_LEFT_SPECTRUM], n2, t[FRAME_LEFT_TIME]);
    log_magnitude(t[FRAME_RIGHT_SPECTRUM], n2, t[FRAME_RIGHT_TIME]);
    fftwf_execute(work->room_plans[PLAN_LEFT_FORWARD]);
    fftwf_execute(work->room_plans[PLAN_RIGHT_FORWARD]);
    apply_window(t[FRAME_LEFT_SPECTRUM], work->fold_window, n2);
    apply_window(t[FRAME_RIGHT_SPECTRUM], work->fold_window, n2);
    fftwf_execute(work->room_plans[PLAN_LEFT_BACKWARD]);
    fftwf_execute(work->room_plans[PLAN_RIGHT_BACKWARD]);
    scale_frame(t[FRAME_LEFT_TIME], n2);
    scale_frame(t[FRAME_RIGHT_TIME], n2);
    complex_exponential(t[FRAME_LEFT_TIME], n2, t[FRAME_LEFT_SPECTRUM]);
    complex_exponential(t[FRAME_RIGHT_TIME], n2, t[FRAME_RIGHT_SPECTRUM]);
    fftwf_execute(work->room_plans[PLAN_LEFT_BACKWARD]);
    fftwf_execute(work->room_plans[PLAN_RIGHT_BACKWARD]);
    reverse_real(t[FRAME_LEFT_TIME], n2, t[FRAME_LEFT_SCRATCH]);
    reverse_real(t[FRAME_RIGHT_TIME], n2, t[FRAME_RIGHT_SCRATCH]);

    const double sample_rate = (double)hrtf->sample_rate;
    place_delayed(t[FRAME_LEFT_SCRATCH], tau_left, sample_rate, length, work->hrir_left);
    place_delayed(t[FRAME_RIGHT_SCRATCH], tau_right, sample_rate, length, work->hrir_right);
}

void hrir_synthesize(const source_params* params, work_area* work, const hrtf_data* hrtf,
                     const hrtf_hash* hash, double azimuth_deg, double elevation_deg,
                     int32_t reflection_order)
{
    const int32_t length = hrtf->hrir_length;
    memset(work->hrir_left, 0, sizeof(float) * (size_t)length);
    memset(work->hrir_right, 0, sizeof(float) * (size_t)length);

    if (!(azimuth_deg >= 0.0 && azimuth_deg <= 360.0)) {
        report_internal_error("RH00");
        return;
    }
    if (!(elevation_deg >= -90.0 && elevation_deg <= 90.0)) {
        report_internal_error("RH01");
        return;
    }

    int32_t count = hrtf->cell_candidates;
    if (count < 0)
        count = 0;
    const int16_t* cell = hrtf->direction_grid;
    if (count > 0)
        cell += direction_grid_cell(azimuth_deg, elevation_deg, hrtf->cell_candidates);
    if (count > MAX_CELL_CANDIDATES)
        count = MAX_CELL_CANDIDATES;

    double distances[MAX_CELL_CANDIDATES];
    double working[MAX_CELL_CANDIDATES];
    for (int32_t j = 0; j < count; ++j) {
        const int32_t c = cell[j];
        /* an entry that names no measured direction never qualifies */
        distances[j] = grid_candidate_valid(hrtf, c)
                           ? direction_chord_distance(elevation_deg, azimuth_deg,
                                                      hrtf->elevations[c], hrtf->azimuths[c])
                           : 1.0;
        working[j] = distances[j];
    }

    int32_t winners[3];
    if (!select_three(working, count, winners)) {
        report_internal_error("RH02");
        return;
    }
    const int32_t nearest = cell[winners[0]];

    /* The interpolated pair is built in frames of 2B values; a longer HRIR
     * would be read and written past them, so it gets the measured pair. */
    const int32_t fits_frames = length <= 2 * work->block_length;
    if (reflection_order != 0 || params->interpolate_hrir == 0 || !fits_frames) {
        memcpy(work->hrir_left, hrtf->hrir_left[nearest], sizeof(float) * (size_t)length);
        memcpy(work->hrir_right, hrtf->hrir_right[nearest], sizeof(float) * (size_t)length);
        return;
    }

    int32_t candidates[3];
    double candidate_distances[3];
    for (int32_t i = 0; i < 3; ++i) {
        candidates[i] = cell[winners[i]];
        candidate_distances[i] = distances[winners[i]];
    }
    interpolate_pair(params, work, hrtf, hash, azimuth_deg, elevation_deg, candidates,
                     candidate_distances);
}
