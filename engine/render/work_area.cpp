/* Work area preparation, signal-state reset and release, in both modes. */
#include <math.h>
#include <string.h>

#include "engine/hrtf/direction_lookup.h"
#include "engine/render/source_checks.h"
#include "engine/render/work_area_frames.h"
#include "engine/render/work_area_layout.h"
#include "engine/render/work_area_size.h"
#include "engine/room/band_shaping.h"
#include "platform/wall_clock.h"
#include "vellamore3d/engine.h"

static void destroy_plans(fftwf_plan* plans, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (plans[i])
            fftwf_destroy_plan(plans[i]);
        plans[i] = 0;
    }
}

/* Destroys the mode's plans and drops every buffer of the mode, freeing it
 * when `owns`. Null entries are skipped. */
static void release_fast(work_area* work, int32_t owns)
{
    destroy_plans(work->fast_plans, FAST_PLAN_COUNT);
    drop_fast_buffers(work, owns);
}

static void release_room(work_area* work, int32_t owns)
{
    destroy_plans(work->room_plans, ROOM_PLAN_COUNT);
    drop_room_buffers(work, owns);
    work->tree_root = 0;
    work->vsrc_list = 0;
}

/* Forgets, without releasing, every plan and pointer of one mode that the
 * record held before, so that a preparation failing part-way releases
 * exactly what it obtained itself. */
static void forget_fast(work_area* work)
{
    for (int32_t i = 0; i < FAST_PLAN_COUNT; ++i)
        work->fast_plans[i] = 0;
    release_fast(work, 0);
}

static void forget_room(work_area* work)
{
    for (int32_t i = 0; i < ROOM_PLAN_COUNT; ++i)
        work->room_plans[i] = 0;
    release_room(work, 0);
}

static int32_t prepare_fast(work_area* work, const hrtf_data* hrtf, buffer_source* source)
{
    const int32_t b = work->block_length;
    forget_fast(work);
    int32_t rc = take_fast_buffers(work, hrtf, source);
    if (rc != ENGINE_SUCCESS)
        return rc;

    const size_t spectrum_bytes = frame_bytes(b);
    memset(work->fast_previous_block, 0, sizeof(fftwf_complex) * (size_t)b);
    for (int32_t k = 0; k < work->fast_partitions; ++k)
        memset(work->fast_input_spectra[k], 0, spectrum_bytes);

    struct plan_spec {
        int32_t slot;
        fftwf_complex* from;
        fftwf_complex* to;
        int32_t sign;
    };
    fftwf_complex* newest = work->fast_input_spectra[work->fast_partitions - 1];
    const plan_spec plans[FAST_PLAN_COUNT] = {
        {FAST_PLAN_FORWARD, work->fast_frame, newest, FFTW_FORWARD},
        {FAST_PLAN_OLD_BACKWARD, work->fast_old_sum, work->fast_old_result, FFTW_BACKWARD},
        {FAST_PLAN_NEW_BACKWARD, work->fast_new_sum, work->fast_new_result, FFTW_BACKWARD},
    };
    for (int32_t i = 0; i < FAST_PLAN_COUNT; ++i) {
        const plan_spec* s = &plans[i];
        work->fast_plans[s->slot] = fftwf_plan_dft_1d(2 * b, s->from, s->to, s->sign, FFTW_MEASURE);
        if (!work->fast_plans[s->slot])
            return EXEC_PLAN_FAILURE;
    }
    /* Planning by measurement may write into the arrays it plans on; the
     * delay line must hold silence at the first block. */
    memset(newest, 0, spectrum_bytes);
    memset(work->fast_old_result, 0, spectrum_bytes);
    memset(work->fast_new_result, 0, spectrum_bytes);
    /* The first block looks up the previous position too: the head centre,
     * whatever the record held before. */
    memset(work->previous_source_position, 0, sizeof(work->previous_source_position));
    memset(work->current_source_position, 0, sizeof(work->current_source_position));
    work->have_previous_direction = 0;
    direction_memo_clear(&work->lookup_memo);
    return ENGINE_SUCCESS;
}

/* Cepstral fold window of the interpolated synthesis: 1, then 2 for B - 1
 * values, 1, then zeros. */
static void fill_fold_window(float* window, int32_t b)
{
    for (int32_t i = 0; i < 2 * b; ++i)
        window[i] = (i == 0 || i == b) ? 1.0f : (i < b ? 2.0f : 0.0f);
}

/* Hann window of the half-block overlap-add, or all ones for the crossfade. */
static void fill_output_window(float* window, int32_t b, int32_t overlap_mode)
{
    for (int32_t i = 0; i < b; ++i)
        window[i] =
            overlap_mode ? (float)((1.0 - cos(2.0 * M_PI * (double)i / (double)b)) * 0.5) : 1.0f;
}

/* Created in this order; stored in the order the renderers index them. */
static const struct room_plan_spec {
    int32_t slot;
    int32_t from;
    int32_t to;
    int32_t sign;
} ROOM_PLANS[ROOM_PLAN_COUNT] = {
    {PLAN_FORWARD, FRAME_SEGMENT, FRAME_SPECTRUM, FFTW_FORWARD},
    {PLAN_PASS_BACKWARD, FRAME_PASS_SUM, FRAME_PASS_OUT, FFTW_BACKWARD},
    {PLAN_SUPPORT_BACKWARD, FRAME_SUPPORT_SUM, FRAME_SUPPORT_OUT, FFTW_BACKWARD},
    {PLAN_LEFT_FORWARD, FRAME_LEFT_TIME, FRAME_LEFT_SPECTRUM, FFTW_FORWARD},
    {PLAN_RIGHT_FORWARD, FRAME_RIGHT_TIME, FRAME_RIGHT_SPECTRUM, FFTW_FORWARD},
    {PLAN_LEFT_BACKWARD, FRAME_LEFT_SPECTRUM, FRAME_LEFT_TIME, FFTW_BACKWARD},
    {PLAN_RIGHT_BACKWARD, FRAME_RIGHT_SPECTRUM, FRAME_RIGHT_TIME, FFTW_BACKWARD},
};

static int32_t plan_room(work_area* work)
{
    for (int32_t i = 0; i < ROOM_PLAN_COUNT; ++i) {
        const room_plan_spec* s = &ROOM_PLANS[i];
        work->room_plans[s->slot] = fftwf_plan_dft_1d(2 * work->block_length, work->frames[s->from],
                                                      work->frames[s->to], s->sign, FFTW_MEASURE);
        if (!work->room_plans[s->slot])
            return EXEC_PLAN_FAILURE;
    }
    return ENGINE_SUCCESS;
}

static int32_t prepare_room(work_area* work, const hrtf_data* hrtf, buffer_source* source)
{
    const int32_t b = work->block_length;
    forget_room(work);
    int32_t rc = take_room_buffers(work, hrtf, source);
    if (rc != ENGINE_SUCCESS)
        return rc;
    fill_fold_window(work->fold_window, b);
    fill_output_window(work->output_window, b, work->overlap_mode);
    fill_band_basis(work->band_basis);
    memset(work->input_history, 0, sizeof(float) * 2 * (size_t)b);
    rc = plan_room(work);
    if (rc != ENGINE_SUCCESS)
        return rc;

    work->tree_root = 0;
    work->vsrc_list = 0;
    work->have_previous_geometry = 0;
    /* The response buffers are not cleared here; an extent over the whole
     * response makes the first render clear all of it, even when no set-up
     * ran before the first block. */
    work->response_extent = work->response_length;
    return ENGINE_SUCCESS;
}

/* A preparation that failed after obtaining buffers keeps none of them and
 * leaves the mode's pointers null. A record that was prepared before must not
 * keep its magic over those null pointers, or the next block would follow
 * them: it is marked unprepared, so every entry point refuses it. */
static int32_t failed_preparation(work_area* work, int32_t rc)
{
    work->magic = 0;
    return rc;
}

int32_t _luengine_prepare_work_area(source_params* params, work_area* work, const hrtf_data* hrtf,
                                    void* pool)
{
    const void* required[] = {params, work, hrtf};
    int32_t rc = run_entry_checks(CHECKS_QUERY_PREPARE, required, 3, params, hrtf, work);
    if (rc != ENGINE_SUCCESS)
        return rc;
    /* What the size query refuses is refused here too, before any field
     * changes or anything is obtained: a record that was prepared before
     * stays prepared as it was, buffers, fields and magic agreeing, so its
     * old settings still run it and clean it up. */
    uint32_t pool_bytes = 0;
    rc = work_area_pool_size(params, hrtf, &pool_bytes);
    if (rc != ENGINE_SUCCESS)
        return rc;

    set_work_area_dimensions(work, params);
    work->owns_memory = pool ? 0 : 1;
    work->random_seed = (uint32_t)platform_wall_clock_seconds();

    buffer_source source = buffer_source_for(pool);
    if (params->room_mode) {
        rc = prepare_room(work, hrtf, &source);
        if (rc != ENGINE_SUCCESS) {
            release_room(work, work->owns_memory == 1);
            return failed_preparation(work, rc);
        }
    } else {
        rc = prepare_fast(work, hrtf, &source);
        if (rc != ENGINE_SUCCESS) {
            release_fast(work, work->owns_memory == 1);
            return failed_preparation(work, rc);
        }
    }
    work->magic = WORK_AREA_MAGIC;
    return ENGINE_SUCCESS;
}

int32_t _luengine_cleanup_work_area(source_params* params, work_area* work)
{
    const void* required[] = {params, work};
    int32_t rc = run_entry_checks(CHECKS_PREPARED, required, 2, params, 0, work);
    if (rc != ENGINE_SUCCESS)
        return rc;
    if (work->room_mode) {
        attach_geometry(params, work);
        release_room(work, work->owns_memory == 1);
    } else {
        release_fast(work, work->owns_memory == 1);
    }
    work->magic = 0;
    return ENGINE_SUCCESS;
}

int32_t reset_work_area(source_params* params, work_area* work)
{
    const void* required[] = {params, work};
    int32_t rc = run_entry_checks(CHECKS_PREPARED, required, 2, params, 0, work);
    if (rc != ENGINE_SUCCESS)
        return rc;
    const int32_t b = work->block_length;
    const size_t spectrum_bytes = frame_bytes(b);
    if (work->room_mode) {
        attach_geometry(params, work);
        float* blocks[] = {work->pass1_left, work->pass1_right, work->pass2_left,
                           work->pass2_right};
        for (int32_t i = 0; i < 4; ++i)
            memset(blocks[i], 0, sizeof(float) * (size_t)b);
        memset(work->input_history, 0, sizeof(float) * 2 * (size_t)b);
        for (int32_t k = 0; k < work->partitions; ++k) {
            memset(work->input_spectra[k], 0, spectrum_bytes);
            memset(work->input_spectra_shifted[k], 0, spectrum_bytes);
        }
        work->have_previous_geometry = 0;
    } else {
        work->have_previous_direction = 0;
        memset(work->fast_previous_block, 0, sizeof(fftwf_complex) * (size_t)b);
        for (int32_t k = 0; k < work->fast_partitions; ++k)
            memset(work->fast_input_spectra[k], 0, spectrum_bytes);
    }
    return ENGINE_SUCCESS;
}
