/* Work area preparation, signal-state reset and release, in both modes. */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "engine/hrtf/partition_count.h"
#include "engine/hrtf/pool_cursor.h"
#include "engine/render/source_checks.h"
#include "engine/render/work_area_size.h"
#include "platform/aligned_memory.h"
#include "platform/wall_clock.h"
#include "vellamore3d/engine.h"

#define BAND_BASIS_ROWS 96
#define BAND_FILTER_TAPS 96

/* Where the buffers of one preparation come from: carved back to back from
 * the caller's block, or each obtained separately, the transformed ones on a
 * 4096-byte boundary. */
typedef struct buffer_source {
    int32_t carve;
    pool_cursor cursor;
} buffer_source;

static void* take_plain(buffer_source* source, size_t bytes)
{
    return source->carve ? pool_take(&source->cursor, bytes) : malloc(bytes);
}

static void* take_aligned(buffer_source* source, size_t bytes)
{
    return source->carve ? pool_take(&source->cursor, bytes)
                         : platform_aligned_alloc(bytes, 4096);
}

/* Each group of transformed buffers in a caller block starts on a boundary. */
static void start_aligned_group(buffer_source* source)
{
    if (source->carve)
        pool_align_4096(&source->cursor);
}

static size_t frame_bytes(int32_t block_length)
{
    return sizeof(fftwf_complex) * 2u * (size_t)block_length;
}

static void destroy_plans(fftwf_plan* plans, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (plans[i])
            fftwf_destroy_plan(plans[i]);
        plans[i] = 0;
    }
}

/* Releases (when `owns`) and nulls a table of spectra and its entries. The
 * engine's own spectra of one table share one allocation, which starts at
 * the lowest entry: the room renderer rotates its delay-line tables, so
 * entry 0 need not be the first spectrum. */
static void drop_spectrum_table(fftwf_complex*** table, int32_t count, int32_t owns)
{
    if (*table && owns) {
        fftwf_complex* group = (*table)[0];
        for (int32_t i = 1; i < count; ++i)
            if ((*table)[i] && (uintptr_t)(*table)[i] < (uintptr_t)group)
                group = (*table)[i];
        platform_aligned_free(group);
        free(*table);
    }
    *table = 0;
}

#define DROP_PLAIN(field, owns) \
    do {                        \
        if (owns)               \
            free(field);        \
        (field) = 0;            \
    } while (0)

#define DROP_ALIGNED(field, owns)        \
    do {                                 \
        if (owns)                        \
            platform_aligned_free(field); \
        (field) = 0;                     \
    } while (0)

/* Destroys the fast-mode plans and drops every fast-mode buffer, freeing it
 * when `owns`. Null entries are skipped. */
static void release_fast(work_area* work, int32_t owns)
{
    destroy_plans(work->fast_plans, FAST_PLAN_COUNT);
    drop_spectrum_table(&work->fast_input_spectra, work->fast_partitions, owns);
    DROP_ALIGNED(work->fast_frame, owns);
    DROP_ALIGNED(work->fast_old_result, owns);
    DROP_ALIGNED(work->fast_new_result, owns);
    DROP_ALIGNED(work->fast_old_sum, owns);
    DROP_ALIGNED(work->fast_new_sum, owns);
    DROP_PLAIN(work->fast_previous_block, owns);
    DROP_PLAIN(work->fast_input, owns);
}

/* The same for room mode. */
static void release_room(work_area* work, int32_t owns)
{
    const int32_t p = work->partitions;
    destroy_plans(work->room_plans, ROOM_PLAN_COUNT);
    drop_spectrum_table(&work->input_spectra, p, owns);
    drop_spectrum_table(&work->input_spectra_shifted, p, owns);
    drop_spectrum_table(&work->support_spectra, p, owns);
    drop_spectrum_table(&work->frames, FRAME_COUNT, owns);
    float** plain[] = {&work->fold_window,    &work->output_window, &work->band_basis,
                       &work->pass1_left,     &work->pass1_right,   &work->pass2_left,
                       &work->pass2_right,    &work->support_left,  &work->support_right,
                       &work->input_history,  &work->response_left, &work->response_right,
                       &work->hrir_left,      &work->hrir_right,    &work->filter_scratch,
                       &work->band_filter};
    for (size_t i = 0; i < sizeof(plain) / sizeof(plain[0]); ++i)
        DROP_PLAIN(*plain[i], owns);
    DROP_PLAIN(work->visited, owns);
    DROP_PLAIN(work->previous_geometry, owns);
    DROP_PLAIN(work->interpolated_geometry, owns);
    DROP_PLAIN(work->current_geometry, owns);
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

/* A table of `count` spectra, its entries null until they are obtained. */
static fftwf_complex** take_spectrum_table(buffer_source* source, int32_t count)
{
    const size_t bytes = sizeof(fftwf_complex*) * (size_t)count;
    fftwf_complex** table = (fftwf_complex**)take_plain(source, bytes);
    if (table)
        memset(table, 0, bytes);
    return table;
}

/* Fills `count` entries of a table with spectra, one after the other: from
 * the caller's block, or from one aligned allocation of the engine's own. A
 * separate 4096-aligned allocation per spectrum would cost a page for every
 * spectrum of a few bytes, far above what the size query reports. */
static int32_t take_spectra(buffer_source* source, fftwf_complex** table, int32_t count,
                            size_t bytes)
{
    uint8_t* group = (uint8_t*)take_aligned(source, bytes * (size_t)count);
    if (!group)
        return MALLOC_FAILURE;
    for (int32_t i = 0; i < count; ++i)
        table[i] = (fftwf_complex*)(group + bytes * (size_t)i);
    return ENGINE_SUCCESS;
}

static int32_t prepare_fast(work_area* work, const hrtf_data* hrtf, buffer_source* source)
{
    const int32_t b = work->block_length;
    forget_fast(work);
    int32_t partitions = 0;
    int32_t rc = hrir_partition_count(hrtf->hrir_length, b, &partitions);
    work->fast_partitions = partitions;
    if (rc != ENGINE_SUCCESS)
        return rc;

    const size_t block_bytes = sizeof(fftwf_complex) * (size_t)b;
    const size_t spectrum_bytes = frame_bytes(b);
    work->fast_previous_block = (fftwf_complex*)take_plain(source, block_bytes);
    if (!work->fast_previous_block)
        return MALLOC_FAILURE;
    memset(work->fast_previous_block, 0, block_bytes);

    work->fast_input_spectra = take_spectrum_table(source, partitions);
    if (!work->fast_input_spectra)
        return MALLOC_FAILURE;
    start_aligned_group(source);
    rc = take_spectra(source, work->fast_input_spectra, partitions, spectrum_bytes);
    if (rc != ENGINE_SUCCESS)
        return rc;
    for (int32_t k = 0; k < partitions; ++k)
        memset(work->fast_input_spectra[k], 0, spectrum_bytes);

    fftwf_complex** frames[] = {&work->fast_frame, &work->fast_old_result,
                                &work->fast_new_result, &work->fast_old_sum,
                                &work->fast_new_sum};
    for (int32_t i = 0; i < 5; ++i) {
        *frames[i] = (fftwf_complex*)take_aligned(source, spectrum_bytes);
        if (!*frames[i])
            return MALLOC_FAILURE;
    }

    fftwf_complex* newest = work->fast_input_spectra[partitions - 1];
    work->fast_plans[0] =
        fftwf_plan_dft_1d(2 * b, work->fast_frame, newest, FFTW_FORWARD, FFTW_MEASURE);
    if (!work->fast_plans[0])
        return EXEC_PLAN_FAILURE;
    work->fast_plans[1] = fftwf_plan_dft_1d(2 * b, work->fast_old_sum, work->fast_old_result,
                                            FFTW_BACKWARD, FFTW_MEASURE);
    if (!work->fast_plans[1])
        return EXEC_PLAN_FAILURE;
    work->fast_plans[2] = fftwf_plan_dft_1d(2 * b, work->fast_new_sum, work->fast_new_result,
                                            FFTW_BACKWARD, FFTW_MEASURE);
    if (!work->fast_plans[2])
        return EXEC_PLAN_FAILURE;
    /* Planning by measurement may write into the arrays it plans on; the
     * delay line must hold silence at the first block. */
    memset(newest, 0, spectrum_bytes);

    work->fast_input = (float*)take_plain(source, sizeof(float) * (size_t)b);
    if (!work->fast_input)
        return MALLOC_FAILURE;

    memset(work->fast_old_result, 0, spectrum_bytes);
    memset(work->fast_new_result, 0, spectrum_bytes);
    /* The first block looks up the previous position too: the head centre,
     * whatever the record held before. */
    memset(work->previous_source_position, 0, sizeof(work->previous_source_position));
    memset(work->current_source_position, 0, sizeof(work->current_source_position));
    work->have_previous_direction = 0;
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
        window[i] = overlap_mode
                        ? (float)((1.0 - cos(2.0 * 3.141592653589793 * (double)i / (double)b)) * 0.5)
                        : 1.0f;
}

/* Cosine basis of the band filter; the conversions are in this order so that
 * every entry rounds the same way on every build. */
static void fill_band_basis(float* basis)
{
    for (int32_t k = 0; k < BAND_BASIS_ROWS; ++k)
        for (int32_t b = 0; b < BAND_COUNT; ++b) {
            const double angle = (double)(float)(k * b) * 3.141592653589793 / 48.0;
            basis[BAND_COUNT * k + b] = cosf((float)angle) / 48.0f;
        }
}

static int32_t prepare_room(work_area* work, const hrtf_data* hrtf, buffer_source* source)
{
    const int32_t b = work->block_length;
    const int32_t p = work->partitions;
    const size_t l = (size_t)(uint32_t)work->response_length;
    const size_t f = (size_t)(uint32_t)hrtf->hrir_length;
    const int32_t side = 2 * work->max_order + 1;
    work->bitmap_bytes = side * side * side / 8 + 1;
    forget_room(work);

    struct plain_buffer {
        float** field;
        size_t values;
    };
    const plain_buffer plain[] = {
        {&work->fold_window, 2 * (size_t)b},
        {&work->output_window, (size_t)b},
        {&work->band_basis, BAND_BASIS_ROWS * BAND_COUNT},
        {&work->pass1_left, (size_t)b},
        {&work->pass1_right, (size_t)b},
        {&work->pass2_left, (size_t)b},
        {&work->pass2_right, (size_t)b},
        {&work->support_left, (size_t)b},
        {&work->support_right, (size_t)b},
        {&work->input_history, 2 * (size_t)b},
        {&work->response_left, l},
        {&work->response_right, l},
        {&work->hrir_left, f},
        {&work->hrir_right, f},
        {&work->filter_scratch, f},
        {&work->band_filter, BAND_FILTER_TAPS},
    };
    for (size_t i = 0; i < sizeof(plain) / sizeof(plain[0]); ++i) {
        *plain[i].field = (float*)take_plain(source, sizeof(float) * plain[i].values);
        if (!*plain[i].field)
            return MALLOC_FAILURE;
    }
    fill_fold_window(work->fold_window, b);
    fill_output_window(work->output_window, b, work->overlap_mode);
    fill_band_basis(work->band_basis);
    memset(work->input_history, 0, sizeof(float) * 2 * (size_t)b);
    work->visited = (uint8_t*)take_plain(source, (size_t)(uint32_t)work->bitmap_bytes);
    if (!work->visited)
        return MALLOC_FAILURE;

    start_aligned_group(source);
    geometry_block** snapshots[] = {&work->previous_geometry, &work->interpolated_geometry,
                                    &work->current_geometry};
    for (int32_t i = 0; i < 3; ++i) {
        *snapshots[i] = (geometry_block*)take_plain(source, sizeof(geometry_block));
        if (!*snapshots[i])
            return MALLOC_FAILURE;
    }
    work->frames = take_spectrum_table(source, FRAME_COUNT);
    if (!work->frames)
        return MALLOC_FAILURE;

    start_aligned_group(source);
    int32_t rc = take_spectra(source, work->frames, FRAME_COUNT, frame_bytes(b));
    if (rc != ENGINE_SUCCESS)
        return rc;

    /* Created in this order; stored in the order the renderers index them. */
    struct plan_spec {
        int32_t slot;
        int32_t from;
        int32_t to;
        int32_t sign;
    };
    const plan_spec plans[ROOM_PLAN_COUNT] = {
        {0, 0, 1, FFTW_FORWARD},  {1, 3, 2, FFTW_BACKWARD}, {2, 5, 4, FFTW_BACKWARD},
        {3, 6, 7, FFTW_FORWARD},  {5, 8, 9, FFTW_FORWARD},  {4, 7, 6, FFTW_BACKWARD},
        {6, 9, 8, FFTW_BACKWARD},
    };
    for (int32_t i = 0; i < ROOM_PLAN_COUNT; ++i) {
        const plan_spec* s = &plans[i];
        work->room_plans[s->slot] = fftwf_plan_dft_1d(2 * b, work->frames[s->from],
                                                      work->frames[s->to], s->sign, FFTW_MEASURE);
        if (!work->room_plans[s->slot])
            return EXEC_PLAN_FAILURE;
    }

    fftwf_complex*** tables[] = {&work->input_spectra, &work->input_spectra_shifted,
                                 &work->support_spectra};
    for (int32_t i = 0; i < 3; ++i) {
        *tables[i] = take_spectrum_table(source, p);
        if (!*tables[i])
            return MALLOC_FAILURE;
    }
    start_aligned_group(source);
    for (int32_t i = 0; i < 3; ++i) {
        rc = take_spectra(source, *tables[i], p, frame_bytes(b));
        if (rc != ENGINE_SUCCESS)
            return rc;
    }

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

int32_t _luengine_prepare_work_area(source_params* params, work_area* work,
                                    const hrtf_data* hrtf, void* pool)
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

    work->partitions = params->response_length / params->block_length;
    work->owns_memory = pool ? 0 : 1;
    work->block_length = params->block_length;
    work->response_length = params->response_length;
    work->overlap_mode = params->overlap_mode;
    work->room_mode = params->room_mode;
    work->max_order = params->max_order;
    work->random_seed = (uint32_t)platform_wall_clock_seconds();

    buffer_source source;
    source.carve = pool ? 1 : 0;
    source.cursor.next = (uint8_t*)pool;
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
