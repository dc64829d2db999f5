/* The buffers of a work area and the order they are carved in, one sequence
 * per mode that preparation and the size query both walk. */
#include "engine/render/work_area_layout.h"

#include "engine/hrtf/partition_count.h"

void set_work_area_dimensions(work_area* work, const source_params* params)
{
    work->partitions = params->response_length / params->block_length;
    work->block_length = params->block_length;
    work->response_length = params->response_length;
    work->overlap_mode = params->overlap_mode;
    work->room_mode = params->room_mode;
    work->max_order = params->max_order;
}

/* A table of `count` spectrum pointers, every entry null. */
static int32_t take_spectrum_table(buffer_source* source, fftwf_complex*** table, int32_t count)
{
    *table = (fftwf_complex**)take_pointer_table(source, (size_t)count);
    return *table ? ENGINE_SUCCESS : MALLOC_FAILURE;
}

/* The group of spectra of a table, one per entry. */
static int32_t take_spectra(buffer_source* source, fftwf_complex** table, int32_t count,
                            int32_t block_length)
{
    return take_rows(source, (void**)table, (size_t)count, frame_bytes(block_length),
                     ROWS_ALIGNED | ROWS_ONE_GROUP)
               ? ENGINE_SUCCESS
               : MALLOC_FAILURE;
}

int32_t take_fast_buffers(work_area* work, const hrtf_data* hrtf, buffer_source* source)
{
    const int32_t b = work->block_length;
    int32_t partitions = 0;
    int32_t rc = hrir_partition_count(hrtf->hrir_length, b, &partitions);
    work->fast_partitions = partitions;
    if (rc != ENGINE_SUCCESS)
        return rc;

    work->fast_previous_block =
        (fftwf_complex*)take_plain(source, sizeof(fftwf_complex) * (size_t)b);
    if (!work->fast_previous_block)
        return MALLOC_FAILURE;
    rc = take_spectrum_table(source, &work->fast_input_spectra, partitions);
    if (rc != ENGINE_SUCCESS)
        return rc;
    start_aligned_group(source);
    rc = take_spectra(source, work->fast_input_spectra, partitions, b);
    if (rc != ENGINE_SUCCESS)
        return rc;

    fftwf_complex** frames[] = {&work->fast_frame, &work->fast_old_result,
                                &work->fast_new_result, &work->fast_old_sum,
                                &work->fast_new_sum};
    for (size_t i = 0; i < sizeof(frames) / sizeof(frames[0]); ++i) {
        *frames[i] = (fftwf_complex*)take_aligned(source, frame_bytes(b));
        if (!*frames[i])
            return MALLOC_FAILURE;
    }
    work->fast_input = (float*)take_plain(source, sizeof(float) * (size_t)b);
    return work->fast_input ? ENGINE_SUCCESS : MALLOC_FAILURE;
}

int32_t take_room_buffers(work_area* work, const hrtf_data* hrtf, buffer_source* source)
{
    const int32_t b = work->block_length;
    const int32_t p = work->partitions;
    const size_t l = (size_t)(uint32_t)work->response_length;
    const size_t f = (size_t)(uint32_t)hrtf->hrir_length;
    const int32_t side = 2 * work->max_order + 1;
    /* One bit per lattice point of the order bound's cube, and a byte over. */
    work->bitmap_bytes = side * side * side / 8 + 1;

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
    work->visited = (uint8_t*)take_plain(source, (size_t)(uint32_t)work->bitmap_bytes);
    if (!work->visited)
        return MALLOC_FAILURE;

    start_aligned_group(source);
    geometry_block** snapshots[GEOMETRY_SNAPSHOTS] = {
        &work->previous_geometry, &work->interpolated_geometry, &work->current_geometry};
    for (int32_t i = 0; i < GEOMETRY_SNAPSHOTS; ++i) {
        *snapshots[i] = (geometry_block*)take_plain(source, sizeof(geometry_block));
        if (!*snapshots[i])
            return MALLOC_FAILURE;
    }
    int32_t rc = take_spectrum_table(source, &work->frames, FRAME_COUNT);
    if (rc != ENGINE_SUCCESS)
        return rc;
    start_aligned_group(source);
    rc = take_spectra(source, work->frames, FRAME_COUNT, b);
    if (rc != ENGINE_SUCCESS)
        return rc;

    fftwf_complex*** tables[] = {&work->input_spectra, &work->input_spectra_shifted,
                                 &work->support_spectra};
    for (size_t i = 0; i < sizeof(tables) / sizeof(tables[0]); ++i) {
        rc = take_spectrum_table(source, tables[i], p);
        if (rc != ENGINE_SUCCESS)
            return rc;
    }
    start_aligned_group(source);
    for (size_t i = 0; i < sizeof(tables) / sizeof(tables[0]); ++i) {
        rc = take_spectra(source, *tables[i], p, b);
        if (rc != ENGINE_SUCCESS)
            return rc;
    }
    return ENGINE_SUCCESS;
}
