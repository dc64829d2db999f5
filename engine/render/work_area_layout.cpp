/* The buffers of a work area and the order they are carved in, one sequence
 * per mode that preparation and the size query both walk. */
#include "engine/render/work_area_layout.h"

#include <string.h>

#include "engine/hrtf/partition_count.h"

// Turns the settings of a source into the set of buffers its mode renders with, and later releases
// them. The dimensions must be copied into the record first, since both take functions size their
// buffers from the record and not from the settings. Small list functions name the fields of a
// kind once, and the take and drop functions of a mode both loop over them, so a listed field is
// obtained and released alike. A take stops at its first failure with the earlier pointers stored,
// and the matching drop relies on the partition counts being unchanged since the take.
void set_work_area_dimensions(work_area* work, const source_params* params)
{
    // Integer division, so the block length must not be zero and a remainder is dropped: 4096 /
    // 1024 gives 4 partitions, and so does 5000 / 1024.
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
    // One group means one allocation behind all the rows, which is why drop_spectrum_table
    // releases a single pointer and not one per entry.
    return take_rows(source, (void**)table, (size_t)count, frame_bytes(block_length),
                     ROWS_ALIGNED | ROWS_ONE_GROUP)
               ? ENGINE_SUCCESS
               : MALLOC_FAILURE;
}

/* The five transformed frames of fast mode, in carving order. */
#define FAST_FRAMES 5
static void list_fast_frames(work_area* work, fftwf_complex** frames[FAST_FRAMES])
{
    frames[0] = &work->fast_frame;
    frames[1] = &work->fast_old_result;
    frames[2] = &work->fast_new_result;
    frames[3] = &work->fast_old_sum;
    frames[4] = &work->fast_new_sum;
}

int32_t take_fast_buffers(work_area* work, const hrtf_data* hrtf, buffer_source* source)
{
    const int32_t b = work->block_length;
    int32_t partitions = 0;
    int32_t rc = hrir_partition_count(hrtf->hrir_length, b, &partitions);
    // drop_fast_buffers scans this many table entries to find the start of the group, so the value
    // must stay as it is while the table exists.
    work->fast_partitions = partitions;
    if (rc != ENGINE_SUCCESS)
        return rc;

    work->fast_previous_block =
        (fftwf_complex*)take_plain(source, sizeof(fftwf_complex) * (size_t)b);
    // Fields past a failure are never written here, so the record has to come in with null
    // pointers for a later drop to be able to tell what was obtained.
    if (!work->fast_previous_block)
        return MALLOC_FAILURE;
    rc = take_spectrum_table(source, &work->fast_input_spectra, partitions);
    if (rc != ENGINE_SUCCESS)
        return rc;
    start_aligned_group(source);
    rc = take_spectra(source, work->fast_input_spectra, partitions, b);
    if (rc != ENGINE_SUCCESS)
        return rc;

    // Each of these frames is an aligned allocation of its own, unlike the spectra above, and is
    // released one by one.
    fftwf_complex** frames[FAST_FRAMES];
    list_fast_frames(work, frames);
    for (int32_t i = 0; i < FAST_FRAMES; ++i) {
        *frames[i] = (fftwf_complex*)take_aligned(source, frame_bytes(b));
        if (!*frames[i])
            return MALLOC_FAILURE;
    }
    work->fast_input = (float*)take_plain(source, sizeof(float) * (size_t)b);
    return work->fast_input ? ENGINE_SUCCESS : MALLOC_FAILURE;
}

/* The plain f32 buffers of room mode and their lengths, in carving order;
 * `hrir_length` sizes the HRIR pair and the filter scratch. */
#define ROOM_PLAIN_BUFFERS 16
typedef struct plain_buffer {
    // Address of the record's pointer field, so that one list entry lets a take store the buffer
    // and a drop null it.
    float** field;
    size_t values;
} plain_buffer;

static void list_room_buffers(work_area* work, size_t hrir_length,
                              plain_buffer list[ROOM_PLAIN_BUFFERS])
{
    const size_t b = (size_t)(uint32_t)work->block_length;
    const size_t l = (size_t)(uint32_t)work->response_length;
    const plain_buffer buffers[ROOM_PLAIN_BUFFERS] = {
        {&work->fold_window, 2 * b},
        {&work->output_window, b},
        {&work->band_basis, BAND_BASIS_ROWS * BAND_COUNT},
        {&work->pass1_left, b},
        {&work->pass1_right, b},
        {&work->pass2_left, b},
        {&work->pass2_right, b},
        {&work->support_left, b},
        {&work->support_right, b},
        {&work->input_history, 2 * b},
        {&work->response_left, l},
        {&work->response_right, l},
        {&work->hrir_left, hrir_length},
        {&work->hrir_right, hrir_length},
        {&work->filter_scratch, hrir_length},
        {&work->band_filter, BAND_FILTER_TAPS},
    };
    // The size comes from the local array; `list` is a pointer here, and its sizeof would cover
    // only the pointer.
    memcpy(list, buffers, sizeof(buffers));
}

/* The geometry snapshots of room mode, in carving order. */
static void list_snapshots(work_area* work, geometry_block** snapshots[GEOMETRY_SNAPSHOTS])
{
    snapshots[0] = &work->previous_geometry;
    snapshots[1] = &work->interpolated_geometry;
    snapshots[2] = &work->current_geometry;
}

/* The spectrum tables of room mode that hold P spectra, in carving order. */
#define ROOM_SPECTRUM_TABLES 3
static void list_spectrum_tables(work_area* work, fftwf_complex*** tables[ROOM_SPECTRUM_TABLES])
{
    tables[0] = &work->input_spectra;
    tables[1] = &work->input_spectra_shifted;
    tables[2] = &work->support_spectra;
}

int32_t take_room_buffers(work_area* work, const hrtf_data* hrtf, buffer_source* source)
{
    const int32_t b = work->block_length;
    const int32_t p = work->partitions;
    // The side is odd, so its cube is never a multiple of 8 and the extra byte below is exactly
    // the rounding up: order 3 gives side 7, 343 bits, 343 / 8 + 1 = 43 bytes.
    const int32_t side = 2 * work->max_order + 1;
    /* One bit per lattice point of the order bound's cube, and a byte over. */
    work->bitmap_bytes = side * side * side / 8 + 1;

    plain_buffer plain[ROOM_PLAIN_BUFFERS];
    list_room_buffers(work, (size_t)(uint32_t)hrtf->hrir_length, plain);
    for (int32_t i = 0; i < ROOM_PLAIN_BUFFERS; ++i) {
        *plain[i].field = (float*)take_plain(source, sizeof(float) * plain[i].values);
        if (!*plain[i].field)
            return MALLOC_FAILURE;
    }
    work->visited = (uint8_t*)take_plain(source, (size_t)(uint32_t)work->bitmap_bytes);
    if (!work->visited)
        return MALLOC_FAILURE;

    // The snapshots follow an alignment step but are still plain allocations, so they are released
    // with free and not with the aligned counterpart.
    start_aligned_group(source);
    geometry_block** snapshots[GEOMETRY_SNAPSHOTS];
    list_snapshots(work, snapshots);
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

    fftwf_complex*** tables[ROOM_SPECTRUM_TABLES];
    list_spectrum_tables(work, tables);
    // All three pointer tables come before any of their spectra, so a single alignment step serves
    // the three groups; merging the two loops would change the order of the block.
    for (int32_t i = 0; i < ROOM_SPECTRUM_TABLES; ++i) {
        rc = take_spectrum_table(source, tables[i], p);
        if (rc != ENGINE_SUCCESS)
            return rc;
    }
    start_aligned_group(source);
    for (int32_t i = 0; i < ROOM_SPECTRUM_TABLES; ++i) {
        rc = take_spectra(source, *tables[i], p, b);
        if (rc != ENGINE_SUCCESS)
            return rc;
    }
    return ENGINE_SUCCESS;
}

/* Frees (when `owns`) and nulls a table of spectra and its group. The group
 * starts at the lowest entry: the room renderer rotates its delay-line
 * tables, so entry 0 need not be the first spectrum. */
static void drop_spectrum_table(fftwf_complex*** table, int32_t count, int32_t owns)
{
    if (*table && owns) {
        // Example: after a rotation leaves the entries at group offsets 2, 0, 1 the scan moves
        // from 2 to 0 and frees that address. Freeing entry 0 directly would pass a pointer from
        // inside the allocation.
        fftwf_complex* group = (*table)[0];
        for (int32_t i = 1; i < count; ++i)
            if ((*table)[i] && (uintptr_t)(*table)[i] < (uintptr_t)group)
                group = (*table)[i];
        platform_aligned_free(group);
        free(*table);
    }
    *table = 0;
}

// The argument is evaluated more than once, so it must have no side effects. The field is nulled
// even when the memory belongs to the caller, so the record keeps no pointer into a block it does
// not own.
#define DROP_PLAIN(field, owns) \
    do {                        \
        if (owns)               \
            free(field);        \
        (field) = 0;            \
    } while (0)

#define DROP_ALIGNED(field, owns)         \
    do {                                  \
        if (owns)                         \
            platform_aligned_free(field); \
        (field) = 0;                      \
    } while (0)

void drop_fast_buffers(work_area* work, int32_t owns)
{
    drop_spectrum_table(&work->fast_input_spectra, work->fast_partitions, owns);
    fftwf_complex** frames[FAST_FRAMES];
    list_fast_frames(work, frames);
    for (int32_t i = 0; i < FAST_FRAMES; ++i)
        DROP_ALIGNED(*frames[i], owns);
    DROP_PLAIN(work->fast_previous_block, owns);
    DROP_PLAIN(work->fast_input, owns);
}

void drop_room_buffers(work_area* work, int32_t owns)
{
    const int32_t p = work->partitions;
    fftwf_complex*** tables[ROOM_SPECTRUM_TABLES];
    list_spectrum_tables(work, tables);
    for (int32_t i = 0; i < ROOM_SPECTRUM_TABLES; ++i)
        drop_spectrum_table(tables[i], p, owns);
    drop_spectrum_table(&work->frames, FRAME_COUNT, owns);
    plain_buffer plain[ROOM_PLAIN_BUFFERS];
    // Only the field addresses are used when dropping, so the HRIR length can be given as 0.
    list_room_buffers(work, 0, plain);
    for (int32_t i = 0; i < ROOM_PLAIN_BUFFERS; ++i)
        DROP_PLAIN(*plain[i].field, owns);
    DROP_PLAIN(work->visited, owns);
    geometry_block** snapshots[GEOMETRY_SNAPSHOTS];
    list_snapshots(work, snapshots);
    for (int32_t i = 0; i < GEOMETRY_SNAPSHOTS; ++i)
        DROP_PLAIN(*snapshots[i], owns);
}
