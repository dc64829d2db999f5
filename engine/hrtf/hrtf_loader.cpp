#include "engine/hrtf/hrtf_loader.h"

#include <stdlib.h>
#include <string.h>

#include "engine/hrtf/buffer_source.h"
#include "engine/hrtf/crc32.h"
#include "engine/hrtf/hrtf_data_set.h"
#include "engine/hrtf/hrtf_resample.h"
#include "vellamore3d/engine.h"

/* Every offset, size and count taken from the file is handled in 64 bits, so
 * that no field value can wrap past a bounds check. */

static int32_t read_i32(const uint8_t* p)
{
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
                     ((uint32_t)p[3] << 24));
}

static uint32_t read_u32(const uint8_t* p)
{
    return (uint32_t)read_i32(p);
}

static float read_f32(const uint8_t* p)
{
    const uint32_t bits = read_u32(p);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

/* One entry of the container's table. */
typedef struct container_entry {
    int32_t sample_rate;
    int32_t block_offset;
    int32_t block_size;
    uint32_t crc;
} container_entry;

/* The chosen inner block, unscrambled and unpacked, and its header. */
typedef struct inner_block {
    uint8_t* bytes;
    int64_t length; /* U */
    int32_t direction_count;
    int32_t data_rate;
    int32_t stored_length; /* L */
    float amplitude_scale;
    int32_t cell_candidates;
    int32_t hrir_length; /* at the output rate */
} inner_block;

/* Container checks and the rate choice. */
static int32_t choose_entry(const uint8_t* image, int32_t image_size, int32_t output_rate,
                            int32_t allow_resample, container_entry* chosen)
{
    if (image_size < HRTF_CONTAINER_HEADER_SIZE)
        return HRTF_READ_FAILURE;
    if (memcmp(image, HRTF_OLD_INNER_MAGIC, 8) == 0 || memcmp(image, HRTF_INNER_MAGIC, 8) == 0)
        return HRTF_FORMAT_UNSUPP;
    if (memcmp(image, HRTF_CONTAINER_MAGIC, 8) != 0)
        return HRTF_READ_FAILURE;
    const int32_t count = read_i32(image + HRTF_CONTAINER_COUNT_OFFSET);
    if (count <= 0)
        return HRTF_IFAILURE;
    if (count > HRTF_MAX_ENTRIES)
        return HRTF_FCNT_EXCESS;

    int64_t best_distance = -1;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t end = HRTF_CONTAINER_HEADER_SIZE + (int64_t)HRTF_ENTRY_SIZE * (i + 1);
        if (end > image_size)
            return HRTF_READ_FAILURE;
        const uint8_t* p = image + end - HRTF_ENTRY_SIZE;
        container_entry entry;
        entry.sample_rate = read_i32(p);
        entry.block_offset = read_i32(p + 4);
        entry.block_size = read_i32(p + 8);
        entry.crc = read_u32(p + 12);
        int64_t distance = (int64_t)entry.sample_rate - (int64_t)output_rate;
        if (distance < 0)
            distance = -distance;
        /* On equal distances the later entry wins. */
        if (best_distance < 0 || distance <= best_distance) {
            best_distance = distance;
            *chosen = entry;
        }
    }
    if (best_distance != 0 && !allow_resample)
        return HRTF_FREQ_MISMATCH;
    return ENGINE_SUCCESS;
}

/* Copies the chosen stored block out of the image, unscrambles and unpacks
 * it. */
static int32_t unpack_entry(const uint8_t* image, int32_t image_size, const container_entry* entry,
                            inner_block* inner)
{
    if (entry->block_size < 0)
        return MALLOC_FAILURE;
    /* Bounds before the allocation, so that a block outside the image never
     * costs a buffer of its claimed size. */
    const int64_t offset = entry->block_offset;
    if (offset < 0 || offset + (int64_t)entry->block_size > (int64_t)image_size)
        return HRTF_READ_FAILURE;
    uint8_t* block = (uint8_t*)malloc(entry->block_size > 0 ? (size_t)entry->block_size : 1);
    if (!block)
        return MALLOC_FAILURE;
    if (entry->block_size > 0)
        memcpy(block, image + offset, (size_t)entry->block_size);
    hrtf_unscramble(block, entry->block_size, entry->crc);
    return hrtf_unpack_block(block, entry->block_size, &inner->bytes, &inner->length);
}

static int32_t check_inner_header(inner_block* inner, const container_entry* entry,
                                  int32_t output_rate, hrtf_data* set)
{
    const uint8_t* b = inner->bytes;
    if (inner->length < HRTF_INNER_HEADER_SIZE || memcmp(b, HRTF_INNER_MAGIC, 8) != 0)
        return HRTF_IFAILURE;
    inner->direction_count = read_i32(b + HRTF_INNER_COUNT_OFFSET);
    inner->data_rate = read_i32(b + HRTF_INNER_RATE_OFFSET);
    inner->stored_length = read_i32(b + HRTF_INNER_LENGTH_OFFSET);
    inner->amplitude_scale = read_f32(b + HRTF_INNER_SCALE_OFFSET);
    inner->cell_candidates = read_i32(b + HRTF_INNER_CANDIDATES_OFFSET);
    /* 0 when the data rate or L is 0 or below, or L * r does not fit. */
    inner->hrir_length = hrtf_output_length(inner->stored_length, inner->data_rate, output_rate);
    if (set) {
        set->direction_count = inner->direction_count;
        set->cell_candidates = inner->cell_candidates;
        set->sample_rate = output_rate;
        set->hrir_length = inner->hrir_length;
    }
    if (inner->direction_count <= 0 || output_rate <= 0 || inner->hrir_length <= 0 ||
        inner->cell_candidates <= 0)
        return HRTF_IFAILURE;
    if (inner->cell_candidates > HRTF_MAX_CELL_CANDIDATES)
        return HRTF_HECT_EXCESS;

    uint8_t* crc_field = inner->bytes + HRTF_INNER_CRC_OFFSET;
    const uint32_t stored_crc = read_u32(crc_field);
    memset(crc_field, 0, 4);
    /* U fits an i32: the unpacking refuses anything longer. */
    if (compute_crc32(inner->bytes, (int32_t)inner->length) != stored_crc)
        return HRTF_DATA_DAMAGE;
    if (stored_crc != entry->crc)
        return HRTF_IFAILURE;
    if (inner->data_rate != entry->sample_rate)
        return HRTF_IFAILURE;
    return ENGINE_SUCCESS;
}

/* Container, stored block and inner header, shared by the loader and the
 * size query. On success the caller owns inner->bytes; on failure nothing is
 * left to free. With a set, the counts and rates are stored into it. */
static int32_t open_inner_block(const uint8_t* image, int32_t image_size, int32_t output_rate,
                                int32_t allow_resample, hrtf_data* set, inner_block* inner)
{
    memset(inner, 0, sizeof(*inner));
    container_entry entry;
    memset(&entry, 0, sizeof(entry));
    int32_t code = choose_entry(image, image_size, output_rate, allow_resample, &entry);
    if (code == ENGINE_SUCCESS)
        code = unpack_entry(image, image_size, &entry, inner);
    if (code != ENGINE_SUCCESS)
        return code;
    code = check_inner_header(inner, &entry, output_rate, set);
    if (code != ENGINE_SUCCESS) {
        hrtf_wipe_and_free(inner->bytes, inner->length);
        inner->bytes = 0;
    }
    return code;
}

/* The carving sequence of a data set's arrays, back to back in a pool:
 * elevations, azimuths, the two pointer tables, the left HRIRs, the right
 * HRIRs, the grid. Own memory allocates each separately. Each pointer is
 * stored into the set as it is obtained (the tables with null entries
 * first), so that a failure releases exactly what was obtained. */
static int32_t take_set_arrays(const inner_block* inner, hrtf_data* set, buffer_source* source)
{
    const size_t n = (size_t)(uint32_t)inner->direction_count;
    const size_t table_bytes = sizeof(double) * n;
    const size_t hrir_bytes = sizeof(float) * (size_t)(uint32_t)inner->hrir_length;
    const size_t grid_bytes =
        sizeof(int16_t) * HRTF_GRID_CELLS * (size_t)(uint32_t)inner->cell_candidates;

    set->elevations = (double*)take_plain(source, table_bytes);
    if (!set->elevations)
        return MALLOC_FAILURE;
    set->azimuths = (double*)take_plain(source, table_bytes);
    if (!set->azimuths)
        return MALLOC_FAILURE;
    set->hrir_left = (float**)take_pointer_table(source, n);
    if (!set->hrir_left)
        return MALLOC_FAILURE;
    set->hrir_right = (float**)take_pointer_table(source, n);
    if (!set->hrir_right)
        return MALLOC_FAILURE;
    if (!take_rows(source, (void**)set->hrir_left, n, hrir_bytes, 0) ||
        !take_rows(source, (void**)set->hrir_right, n, hrir_bytes, 0))
        return MALLOC_FAILURE;
    set->direction_grid = (int16_t*)take_plain(source, grid_bytes);
    return set->direction_grid ? ENGINE_SUCCESS : MALLOC_FAILURE;
}

/* Bytes of a data set's arrays, from the carving sequence walked with a
 * counting source. The counts come from the file and are positive here.
 * Answers 0 when the size does not fit a u32, which no pool or allocation
 * can then provide. */
static int32_t data_set_size(const inner_block* inner, uint32_t* size)
{
    hrtf_data layout;
    memset(&layout, 0, sizeof(layout));
    buffer_source counter = buffer_counter();
    take_set_arrays(inner, &layout, &counter);
    if (counter.counted > UINT32_MAX)
        return 0;
    *size = (uint32_t)counter.counted;
    return 1;
}

/* Fills the set's arrays from the checked inner block. */
static int32_t fill_set(const inner_block* inner, hrtf_data* set, void* pool)
{
    const int64_t n = inner->direction_count;
    const int64_t u = inner->length;
    const int64_t table_bytes = 8 * n;
    const int64_t grid_bytes = 2 * (int64_t)HRTF_GRID_CELLS * inner->cell_candidates;

    set->owns_memory = pool ? 0 : 1;
    set->direction_grid = 0;
    set->elevations = 0;
    set->azimuths = 0;
    set->hrir_left = 0;
    set->hrir_right = 0;
    /* A set whose size no u32 can state cannot be had, in a pool or not. */
    uint32_t set_bytes = 0;
    if (!data_set_size(inner, &set_bytes))
        return MALLOC_FAILURE;
    /* The angle tables must be in the block before any array is obtained. */
    if (u < HRTF_INNER_HEADER_SIZE + 2 * table_bytes)
        return HRTF_IFAILURE;
    buffer_source source = buffer_source_for(pool);
    int32_t code = take_set_arrays(inner, set, &source);
    if (code != ENGINE_SUCCESS)
        return code;

    memcpy(set->elevations, inner->bytes + HRTF_INNER_HEADER_SIZE, (size_t)table_bytes);
    memcpy(set->azimuths, inner->bytes + HRTF_INNER_HEADER_SIZE + table_bytes, (size_t)table_bytes);

    /* The conversion's working buffers stay within a small multiple of what
     * the loader holds anyway: the set and the unpacked block. */
    const int64_t records = HRTF_INNER_HEADER_SIZE + 2 * table_bytes;
    const uint64_t working_limit = HRTF_RESAMPLE_WORK_FACTOR * ((uint64_t)set_bytes + (uint64_t)u);
    code = hrtf_convert_hrirs(inner->bytes + records, u - records, inner->direction_count,
                              inner->stored_length, inner->amplitude_scale, inner->data_rate,
                              set->sample_rate, inner->hrir_length, working_limit, set->hrir_left,
                              set->hrir_right);
    if (code != ENGINE_SUCCESS)
        return code;

    /* Grid, copied unchanged: entries outside 0 to N - 1 are kept, and the
     * direction searches never take them as candidates. */
    const int64_t grid_offset = records + 4 * (int64_t)inner->stored_length * n;
    if (u < grid_offset + grid_bytes)
        return HRTF_IFAILURE;
    memcpy(set->direction_grid, inner->bytes + grid_offset, (size_t)grid_bytes);
    return ENGINE_SUCCESS;
}

int32_t _luengine_prepare_hrtf(const uint8_t* image, int32_t image_size, int32_t output_rate,
                               int32_t allow_resample, hrtf_data* set, void* pool)
{
    if (!set || !image)
        return NULL_ARGUMENT;
    inner_block inner;
    int32_t code = open_inner_block(image, image_size, output_rate, allow_resample, set, &inner);
    if (code != ENGINE_SUCCESS)
        return code;
    code = fill_set(&inner, set, pool);
    hrtf_wipe_and_free(inner.bytes, inner.length);
    if (code != ENGINE_SUCCESS) {
        release_hrtf_arrays(set);
        return code;
    }
    set->magic = HRTF_DATA_MAGIC;
    return ENGINE_SUCCESS;
}

int32_t _luengine_query_hrtf_mempool_size(const uint8_t* image, int32_t image_size,
                                          int32_t output_rate, int32_t allow_resample,
                                          uint32_t* size_out)
{
    if (!image || !size_out)
        return NULL_ARGUMENT;
    inner_block inner;
    const int32_t code =
        open_inner_block(image, image_size, output_rate, allow_resample, 0, &inner);
    if (code != ENGINE_SUCCESS)
        return code;
    hrtf_wipe_and_free(inner.bytes, inner.length);
    /* No block of a size beyond the u32 can be asked for. */
    uint32_t size = 0;
    if (!data_set_size(&inner, &size))
        return MALLOC_FAILURE;
    *size_out = size;
    return ENGINE_SUCCESS;
}
