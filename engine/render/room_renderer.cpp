#include "engine/render/room_renderer.h"

#include <math.h>
#include <string.h>

#include "engine/common/consistency_report.h"
#include "engine/render/complex_mac.h"
#include "engine/render/source_checks.h"
#include "engine/render/work_area_frames.h"
#include "engine/room/room_response.h"

static const double TWO_PI = 2.0 * M_PI;

/* Index of output sample i (0 to B-1) in a backward-transformed
 * accumulation: the partitions are stored time-reversed in the second half
 * of their frames and enter through their conjugate spectra. */
static inline int32_t output_index(int32_t i, int32_t block_length)
{
    return (block_length + i + 1) % (2 * block_length);
}

static void clear_spectrum(fftwf_complex* spectrum, int32_t count)
{
    memset(spectrum, 0, (size_t)count * sizeof(fftwf_complex));
}

/* Spectrum frame = forward transform of stored segment k of the response:
 * a frame whose first half is zero and whose value B+i is
 * (response_left[kB+i], response_right[kB+i]). Only the second half of the
 * segment frame is written: the caller zeroes it before its loop over the
 * partitions (a render may have used it as scratch), and the out-of-place
 * transform leaves its input intact. */
static void transform_response_segment(work_area* work, int32_t k)
{
    const int32_t b = work->block_length;
    fftwf_complex* frame = work->frames[FRAME_SEGMENT] + b;
    const float* left = work->response_left + (size_t)k * (size_t)b;
    const float* right = work->response_right + (size_t)k * (size_t)b;
    for (int32_t i = 0; i < b; ++i) {
        frame[i][0] = left[i];
        frame[i][1] = right[i];
    }
    fftwf_execute(work->room_plans[PLAN_FORWARD]);
}

/* Delay line of P spectra: drops slot 0 and moves every other slot down one
 * by rotating the pointer table, so the buffer of the dropped spectrum
 * becomes slot P-1 and nothing is copied. */
static fftwf_complex* advance_delay_line(fftwf_complex** slots, int32_t count)
{
    fftwf_complex* oldest = slots[0];
    memmove(slots, slots + 1, (size_t)(count - 1) * sizeof(fftwf_complex*));
    slots[count - 1] = oldest;
    return oldest;
}

/* Number of newest partitions that a response of extent `extent` reaches. */
static int32_t partitions_used(int32_t extent, int32_t block_length, int32_t partitions)
{
    const int32_t n = (extent > 0 ? extent / block_length : 0) + 1;
    return n < partitions ? n : partitions;
}

/* Caller's side of the render contract, after current_geometry and
 * coordinate_mode have been set: empty response, bitmap, extent and direct
 * distance. The set-up clears everything. A per-block render clears only
 * what can be non-zero: a render writes the response only within its
 * extent (time t at index L-1-t), so the previous render's extent bounds the
 * samples to clear; and the box walk of orders below K marks only the first
 * (2K+1)^3 bits of the bitmap. That keeps two clears of the whole response
 * and bitmap (several hundred kilobytes for a long response) off every
 * block. */
static void clear_render_outputs(const source_params* params, work_area* work, int32_t whole)
{
    const int32_t length = work->response_length;
    int32_t dirty = length;
    size_t bitmap_bytes = (size_t)work->bitmap_bytes;
    if (!whole) {
        if (work->response_extent >= 0 && work->response_extent < length)
            dirty = work->response_extent;
        if (!params->faces) {
            const size_t side = 2 * (size_t)params->early_order_limit + 1;
            const size_t used = (side * side * side + 7) / 8;
            if (used < bitmap_bytes)
                bitmap_bytes = used;
        }
    }
    memset(work->response_left + (length - dirty), 0, (size_t)dirty * sizeof(float));
    memset(work->response_right + (length - dirty), 0, (size_t)dirty * sizeof(float));
    memset(work->visited, 0, bitmap_bytes);
    work->response_extent = 0;
    work->direct_distance = -1.0;
}

/* Fade by the audible range: 1 below R/2, 0 at and beyond R, linear between,
 * the quotient taken in single precision from operands formed in double. */
static float range_gain(double distance, double range)
{
    if (distance < range / 2.0)
        return 1.0f;
    if (distance >= range)
        return 0.0f;
    const float numerator = (float)(distance - range);
    const float denominator = (float)(-range / 2.0);
    return numerator / denominator;
}

/* One early pass: render the geometry in current_geometry and check that
 * the direct sound was rendered at a finite distance. Returns
 * INTERNAL_FAILURE when it was not: a position at infinity passes the
 * not-a-number check but gives a distance of inf or NaN (0 * inf), and a
 * NaN would pass the sentinel test and fill every output sample with NaN.
 * Otherwise *gain holds the range gain (0 means the block ends silently). */
static int32_t render_early_pass(const source_params* params, work_area* work,
                                 const hrtf_data* hrtf, const hrtf_hash* hash, float* gain)
{
    clear_render_outputs(params, work, 0);
    render_room_response(params, work, hrtf, hash, 0);
    if (work->direct_distance == -1.0 || !isfinite(work->direct_distance))
        return INTERNAL_FAILURE;
    *gain = range_gain(work->direct_distance, params->audible_range);
    return ENGINE_SUCCESS;
}

/* Convolves the input delay line with the response just rendered (its
 * partitions up to the extent) on top of the accumulator's start value
 * (the support accumulation in crossfade mode, silence in overlap mode),
 * and writes gain * window * result into left and right. */
static void convolve_early_pass(work_area* work, fftwf_complex* const* delay_line, float gain,
                                int32_t include_support, float* left, float* right)
{
    const int32_t b = work->block_length;
    const int32_t p = work->partitions;
    fftwf_complex* sum = work->frames[FRAME_PASS_SUM];
    const fftwf_complex* spectrum = work->frames[FRAME_SPECTRUM];
    if (include_support)
        memcpy(sum, work->frames[FRAME_SUPPORT_SUM], (size_t)(2 * b) * sizeof(fftwf_complex));
    else
        clear_spectrum(sum, 2 * b);

    const int32_t n = partitions_used(work->response_extent, b, p);
    clear_spectrum(work->frames[FRAME_SEGMENT], 2 * b);
    for (int32_t k = p - n; k < p; ++k) {
        transform_response_segment(work, k);
        complex_mac_conj(delay_line[k], spectrum, sum, 2 * b);
    }
    fftwf_execute(work->room_plans[PLAN_PASS_BACKWARD]);

    const fftwf_complex* out = work->frames[FRAME_PASS_OUT];
    const float scale = (float)(2 * b);
    const float* window = work->output_window;
    for (int32_t i = 0; i < b; ++i) {
        const int32_t j = output_index(i, b);
        left[i] = gain * window[i] * out[j][0] / scale;
        right[i] = -gain * window[i] * out[j][1] / scale;
    }
}

/* Half-way geometry of two snapshots, a the older: the angle triples take
 * the shorter way round. */
static void geometry_midpoint(const geometry_block* a, const geometry_block* b, geometry_block* out)
{
    snapshot_midpoint(a->room_size, b->room_size, out->room_size, 0);
    snapshot_midpoint(a->source_position, b->source_position, out->source_position, 0);
    snapshot_midpoint(a->listener_position, b->listener_position, out->listener_position, 0);
    snapshot_midpoint(a->extra_angles, b->extra_angles, out->extra_angles, 1);
    snapshot_midpoint(a->listener_offset, b->listener_offset, out->listener_offset, 0);
    snapshot_midpoint(a->listener_orientation, b->listener_orientation, out->listener_orientation,
                      1);
    snapshot_midpoint(a->translation, b->translation, out->translation, 0);
}

int32_t room_setup_source(source_params* params, work_area* work, const hrtf_data* hrtf)
{
    const int32_t b = work->block_length;
    const int32_t p = work->partitions;
    attach_geometry(params, work);
    work->direct_distance = -1.0;
    work->response_extent = 0;
    work->walls_flat = 0;

    /* The support part is rendered for a listener at listener_position
     * looking straight ahead; translation stays. */
    geometry_block* geometry = work->current_geometry;
    double saved_offset[3], saved_orientation[3];
    memcpy(saved_offset, geometry->listener_offset, sizeof saved_offset);
    memcpy(saved_orientation, geometry->listener_orientation, sizeof saved_orientation);
    memset(geometry->listener_offset, 0, sizeof geometry->listener_offset);
    memset(geometry->listener_orientation, 0, sizeof geometry->listener_orientation);

    clear_render_outputs(params, work, 1);
    render_room_response(params, work, hrtf, 0, 1);
    work->support_extent = work->response_extent;

    memcpy(geometry->listener_offset, saved_offset, sizeof saved_offset);
    memcpy(geometry->listener_orientation, saved_orientation, sizeof saved_orientation);

    /* Every partition, whatever the extent: later blocks bound the support
     * convolution by support_extent. */
    const size_t spectrum_bytes = (size_t)(2 * b) * sizeof(fftwf_complex);
    clear_spectrum(work->frames[FRAME_SEGMENT], 2 * b);
    for (int32_t k = 0; k < p; ++k) {
        transform_response_segment(work, k);
        memcpy(work->support_spectra[k], work->frames[FRAME_SPECTRUM], spectrum_bytes);
    }

    const size_t block_bytes = (size_t)b * sizeof(float);
    memset(work->pass1_left, 0, block_bytes);
    memset(work->pass1_right, 0, block_bytes);
    memset(work->pass2_left, 0, block_bytes);
    memset(work->pass2_right, 0, block_bytes);
    memset(work->input_history, 0, 2 * block_bytes);
    for (int32_t k = 0; k < p; ++k) {
        clear_spectrum(work->input_spectra[k], 2 * b);
        clear_spectrum(work->input_spectra_shifted[k], 2 * b);
    }
    return ENGINE_SUCCESS;
}

int32_t room_submit_idata(source_params* params, work_area* work, const float* in)
{
    const int32_t b = work->block_length;
    const int32_t half = b / 2;
    const int32_t p = work->partitions;
    const size_t spectrum_bytes = (size_t)(2 * b) * sizeof(fftwf_complex);
    float* history = work->input_history;
    fftwf_complex* frame = work->frames[FRAME_SEGMENT];
    attach_geometry(params, work);

    /* Frame [previous block, current block]. */
    fftwf_complex* newest = advance_delay_line(work->input_spectra, p);
    clear_spectrum(frame, 2 * b);
    for (int32_t i = 0; i < b; ++i) {
        frame[i][0] = history[b + i];
        frame[b + i][0] = in[i];
    }
    fftwf_execute(work->room_plans[PLAN_FORWARD]);
    memcpy(newest, work->frames[FRAME_SPECTRUM], spectrum_bytes);

    if (work->overlap_mode) {
        /* The frame that ends half a block earlier: second half of the block
         * before the previous one, the previous block, the first half of the
         * current one. */
        fftwf_complex* shifted = advance_delay_line(work->input_spectra_shifted, p);
        clear_spectrum(frame, 2 * b);
        for (int32_t i = 0; i < 3 * half; ++i)
            frame[i][0] = history[half + i];
        for (int32_t i = 0; i < half; ++i)
            frame[3 * half + i][0] = in[i];
        fftwf_execute(work->room_plans[PLAN_FORWARD]);
        memcpy(shifted, work->frames[FRAME_SPECTRUM], spectrum_bytes);
    }

    memcpy(history, history + b, (size_t)b * sizeof(float));
    memcpy(history + b, in, (size_t)b * sizeof(float));
    return ENGINE_SUCCESS;
}

int32_t room_produce_support(source_params* params, work_area* work)
{
    const int32_t b = work->block_length;
    const int32_t p = work->partitions;
    attach_geometry(params, work);

    const int32_t n = partitions_used(work->support_extent, b, p);
    fftwf_complex* const* delay_line =
        work->overlap_mode ? work->input_spectra_shifted : work->input_spectra;
    fftwf_complex* sum = work->frames[FRAME_SUPPORT_SUM];
    clear_spectrum(sum, 2 * b);
    for (int32_t k = p - n; k < p; ++k)
        complex_mac_conj(delay_line[k], work->support_spectra[k], sum, 2 * b);

    if (work->overlap_mode)
        fftwf_execute(work->room_plans[PLAN_SUPPORT_BACKWARD]);
    return ENGINE_SUCCESS;
}

/* Start of the output: silence, or in overlap mode the carried second half
 * of the previous block's first pass (which is then cleared). */
static void start_output(work_area* work, float* out_left, float* out_right)
{
    const int32_t b = work->block_length;
    const int32_t half = b / 2;
    const size_t block_bytes = (size_t)b * sizeof(float);
    if (!work->overlap_mode) {
        memset(out_left, 0, block_bytes);
        memset(out_right, 0, block_bytes);
        return;
    }
    memcpy(out_left, work->pass1_left + half, (size_t)half * sizeof(float));
    memcpy(out_right, work->pass1_right + half, (size_t)half * sizeof(float));
    memset(out_left + half, 0, (size_t)(b - half) * sizeof(float));
    memset(out_right + half, 0, (size_t)(b - half) * sizeof(float));
    memset(work->pass1_left, 0, block_bytes);
    memset(work->pass1_right, 0, block_bytes);
}

/* The support part of this block, from its backward transform, scaled by
 * 1 / 2B. */
static void take_support_output(work_area* work)
{
    const int32_t b = work->block_length;
    const fftwf_complex* support_out = work->frames[FRAME_SUPPORT_OUT];
    const float scale = (float)(2 * b);
    for (int32_t i = 0; i < b; ++i) {
        const int32_t j = output_index(i, b);
        work->support_left[i] = support_out[j][0] / scale;
        work->support_right[i] = -support_out[j][1] / scale;
    }
}

/* Snapshots: the second pass renders the previous geometry (crossfade) or
 * the half-way geometry (overlap); the first block has no previous geometry
 * and takes the current one. */
static void advance_snapshots(work_area* work)
{
    if (!work->have_previous_geometry)
        *work->previous_geometry = *work->current_geometry;
    work->have_previous_geometry = 1;
    if (work->overlap_mode)
        geometry_midpoint(work->previous_geometry, work->current_geometry,
                          work->interpolated_geometry);
    else
        *work->interpolated_geometry = *work->previous_geometry;
    *work->previous_geometry = *work->current_geometry;
    *work->current_geometry = *work->interpolated_geometry;
}

/* Overlap mode: the second pass and the support part, the latter at the mean
 * gain of the two passes. */
static void mix_overlap(const work_area* work, float g1, float g2, float* out_left,
                        float* out_right)
{
    const float support_gain = (g1 + g2) * 0.5f;
    for (int32_t i = 0; i < work->block_length; ++i) {
        out_left[i] += work->pass2_left[i];
        out_right[i] += work->pass2_right[i];
        out_left[i] += work->support_left[i] * support_gain;
        out_right[i] += work->support_right[i] * support_gain;
    }
}

/* Crossfade mode: from the second pass (the previous geometry) to the first
 * over `n` samples. */
static void crossfade(const work_area* work, int32_t n, float* out_left, float* out_right)
{
    for (int32_t i = 0; i < work->block_length; ++i) {
        const float w = i < n ? (float)i / (float)n : 1.0f;
        const float rest = i < n ? 1.0f - w : 0.0f;
        out_left[i] = w * work->pass1_left[i] + rest * work->pass2_left[i];
        out_right[i] = w * work->pass1_right[i] + rest * work->pass2_right[i];
    }
}

int32_t room_produce_odata(source_params* params, work_area* work, const hrtf_data* hrtf,
                           const hrtf_hash* hash, float* out_left, float* out_right)
{
    const int32_t b = work->block_length;
    const int32_t half = b / 2;
    const int32_t overlap = work->overlap_mode;

    attach_geometry(params, work);
    compute_walls_flat(params, work);
    if (hash && hash->magic != HRTF_HASH_MAGIC)
        return HRTF_HASH_NONINIT;
    start_output(work, out_left, out_right);
    take_support_output(work);

    /* Pass 1: the current geometry. */
    const uint64_t printed = consistency_lines_printed();
    float g1 = 0.0f;
    int32_t rc = render_early_pass(params, work, hrtf, hash, &g1);
    if (rc != ENGINE_SUCCESS)
        return rc;
    if (g1 == 0.0f)
        return ENGINE_SUCCESS;
    convolve_early_pass(work, work->input_spectra, g1, !overlap, work->pass1_left,
                        work->pass1_right);
    if (overlap) {
        for (int32_t i = 0; i < half; ++i) {
            out_left[half + i] += work->pass1_left[i];
            out_right[half + i] += work->pass1_right[i];
        }
    }

    const int32_t pass1_quiet = consistency_lines_printed() == printed;

    advance_snapshots(work);
    if (!overlap && params->crossfade_length == 0) {
        const size_t block_bytes = (size_t)b * sizeof(float);
        memcpy(out_left, work->pass1_left, block_bytes);
        memcpy(out_right, work->pass1_right, block_bytes);
        return ENGINE_SUCCESS;
    }

    /* Pass 2. A box-room render is a function of the geometry it renders and
     * of the settings, which stay the same within the call. When the second
     * geometry is the first bit for bit (a source and listener that did not
     * move) and the first render printed no consistency line, the second
     * render would leave the same response, extent and direct distance, so
     * the first one's are used again; in crossfade mode, which convolves both
     * with the same delay line, so is its result. */
    const int32_t same_render =
        !params->faces && pass1_quiet &&
        memcmp(work->current_geometry, work->previous_geometry, sizeof(geometry_block)) == 0;
    float g2 = g1;
    if (!same_render) {
        rc = render_early_pass(params, work, hrtf, hash, &g2);
        if (rc != ENGINE_SUCCESS)
            return rc;
        if (g2 == 0.0f)
            return ENGINE_SUCCESS;
    }
    if (same_render && !overlap) {
        const size_t block_bytes = (size_t)b * sizeof(float);
        memcpy(work->pass2_left, work->pass1_left, block_bytes);
        memcpy(work->pass2_right, work->pass1_right, block_bytes);
    } else {
        convolve_early_pass(work, overlap ? work->input_spectra_shifted : work->input_spectra, g2,
                            !overlap, work->pass2_left, work->pass2_right);
    }
    if (overlap)
        mix_overlap(work, g1, g2, out_left, out_right);
    else
        crossfade(work, params->crossfade_length, out_left, out_right);
    return ENGINE_SUCCESS;
}

void snapshot_midpoint(const double a[3], const double b[3], double out[3], int32_t angular)
{
    for (int c = 0; c < 3; ++c) {
        if (!angular) {
            out[c] = (a[c] + b[c]) * 0.5;
            continue;
        }
        /* Ties go to the shifted angle; all distances are taken from a[c]. */
        const double same = fabs(a[c] - b[c]);
        const double up = fabs(a[c] + TWO_PI - b[c]);
        const double down = fabs(a[c] - TWO_PI - b[c]);
        double shifted = a[c];
        if (up <= same && up <= down)
            shifted += TWO_PI;
        if (down <= same && down <= up)
            shifted -= TWO_PI;
        out[c] = (b[c] + shifted) * 0.5;
    }
}
