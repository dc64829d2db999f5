/* Partition spectrum cache: the forward spectrum of every block-long
 * partition of every measured HRIR pair, for one block length. */
#include <stdlib.h>
#include <string.h>

#include "engine/hrtf/buffer_source.h"
#include "engine/hrtf/partition_count.h"
#include "platform/aligned_memory.h"
#include "vellamore3d/engine.h"

/* Releases the spectra and pointer arrays of a cache that allocated them
 * itself; null entries are skipped. */
static void release_spectra(fftwf_complex*** spectra, int32_t directions, int32_t partitions)
{
    if (!spectra)
        return;
    for (int32_t d = 0; d < directions; ++d)
        if (spectra[d])
            for (int32_t p = 0; p < partitions; ++p)
                platform_aligned_free(spectra[d][p]);
    for (int32_t d = 0; d < directions; ++d)
        free(spectra[d]);
    free(spectra);
}

/* The carving sequence of a cache: the direction array, every partition
 * pointer array, one alignment step, every spectrum. Own memory allocates
 * each of them separately, as the cleanup releases them. Everything is
 * written into *out as it is obtained, so that a failure can be undone. */
static int32_t take_spectra(int32_t directions, int32_t partitions, int32_t block_length,
                            buffer_source* source, fftwf_complex**** out)
{
    const size_t spectrum_bytes = sizeof(fftwf_complex) * 2u * (size_t)block_length;
    const size_t n = (size_t)(uint32_t)directions;
    const size_t p = (size_t)(uint32_t)partitions;

    fftwf_complex*** spectra = (fftwf_complex***)take_pointer_table(source, n);
    *out = spectra;
    if (!spectra)
        return MALLOC_FAILURE;
    if (!take_rows(source, (void**)spectra, n, sizeof(fftwf_complex*) * p, ROWS_ZEROED))
        return MALLOC_FAILURE;

    start_aligned_group(source);
    /* A counting source has no rows to fill: it takes all spectra at once. */
    if (buffer_counting(source)) {
        buffer_count(source, (uint64_t)n * p, spectrum_bytes);
        return ENGINE_SUCCESS;
    }
    for (size_t d = 0; d < n; ++d)
        if (!take_rows(source, (void**)spectra[d], p, spectrum_bytes, ROWS_ALIGNED))
            return MALLOC_FAILURE;
    return ENGINE_SUCCESS;
}

/* Writes the second half of `frame` with partition q of the pair,
 * time-reversed: frame[B + m] = (left[s], right[s]) with s = qB + B - 1 - m,
 * zero where s lies at or beyond the HRIR's end. */
static void fill_partition_frame(fftwf_complex* frame, const float* left, const float* right,
                                 int32_t hrir_length, int32_t block_length, int32_t q)
{
    for (int32_t m = 0; m < block_length; ++m) {
        const int32_t s = q * block_length + (block_length - 1 - m);
        fftwf_complex* z = &frame[block_length + m];
        if (s < hrir_length) {
            (*z)[0] = left[s];
            (*z)[1] = right[s];
        } else {
            (*z)[0] = 0.0f;
            (*z)[1] = 0.0f;
        }
    }
}

/* The tests the build and the size query share, after the null checks: a
 * ready data set, a block length of at least 1 (both divide by it), an HRIR
 * length below B or a whole multiple of it, and a size that fits a u32 (a
 * larger block cannot be had, and the build would form 2B and the byte
 * counts past their range). *size: the carving sequence walked with a
 * counting source. */
static int32_t check_hash_source(const hrtf_data* hrtf, int32_t block_length, int32_t* partitions,
                                 uint32_t* size)
{
    if (hrtf->magic != HRTF_DATA_MAGIC)
        return HRTF_DATA_NONINIT;
    if (block_length < 1)
        return INVALID_PARAMETER;
    const int32_t rc = hrir_partition_count(hrtf->hrir_length, block_length, partitions);
    if (rc != ENGINE_SUCCESS)
        return rc;
    buffer_source counter = buffer_counter();
    fftwf_complex*** unused = 0;
    take_spectra(hrtf->direction_count, *partitions, block_length, &counter, &unused);
    if (counter.counted > UINT32_MAX)
        return MALLOC_FAILURE;
    *size = (uint32_t)counter.counted;
    return ENGINE_SUCCESS;
}

int32_t _luengine_prepare_hrtf_hash(const hrtf_data* hrtf, int32_t block_length, hrtf_hash* hash,
                                    void* pool)
{
    if (!hrtf || !hash)
        return NULL_ARGUMENT;
    int32_t partitions = 0;
    uint32_t pool_bytes = 0;
    int32_t rc = check_hash_source(hrtf, block_length, &partitions, &pool_bytes);
    if (rc != ENGINE_SUCCESS)
        return rc;

    const int32_t directions = hrtf->direction_count;
    const int32_t frame_length = 2 * block_length;
    hash->block_length = block_length;
    hash->sample_rate = hrtf->sample_rate;
    hash->hrir_length = hrtf->hrir_length;
    hash->direction_count = directions;
    hash->owns_memory = pool ? 0 : 1;

    const size_t frame_bytes = sizeof(fftwf_complex) * (size_t)frame_length;
    fftwf_complex* input = (fftwf_complex*)platform_aligned_alloc(frame_bytes, 4096);
    fftwf_complex* output = (fftwf_complex*)platform_aligned_alloc(frame_bytes, 4096);
    fftwf_complex*** spectra = 0;
    fftwf_plan plan = 0;
    buffer_source source = buffer_source_for(pool);
    if (!input || !output) {
        rc = MALLOC_FAILURE;
        goto fail;
    }
    memset(input, 0, frame_bytes);
    memset(output, 0, frame_bytes);

    rc = take_spectra(directions, partitions, block_length, &source, &spectra);
    hash->spectra = spectra;
    if (rc != ENGINE_SUCCESS)
        goto fail;

    plan = fftwf_plan_dft_1d(frame_length, input, output, FFTW_FORWARD, FFTW_MEASURE);
    if (!plan) {
        rc = EXEC_PLAN_FAILURE;
        goto fail;
    }
    /* Planning by measurement may have written into the frames; the first
     * half of the input frame must be zero for every transform. */
    memset(input, 0, frame_bytes);

    for (int32_t d = 0; d < directions; ++d) {
        for (int32_t p = 0; p < partitions; ++p) {
            fill_partition_frame(input, hrtf->hrir_left[d], hrtf->hrir_right[d], hrtf->hrir_length,
                                 block_length, partitions - 1 - p);
            fftwf_execute(plan);
            memcpy(spectra[d][p], output, frame_bytes);
        }
    }

    fftwf_destroy_plan(plan);
    platform_aligned_free(input);
    platform_aligned_free(output);
    hash->magic = HRTF_HASH_MAGIC;
    return ENGINE_SUCCESS;

fail:
    /* A failed build keeps nothing it obtained; the magic stays as it was. */
    if (plan)
        fftwf_destroy_plan(plan);
    if (!pool)
        release_spectra(spectra, directions, partitions);
    hash->spectra = 0;
    platform_aligned_free(input);
    platform_aligned_free(output);
    return rc;
}

int32_t query_hrtf_hash_mempool_size(const hrtf_data* hrtf, int32_t block_length,
                                     uint32_t* size_out)
{
    if (!hrtf || !size_out)
        return NULL_ARGUMENT;
    int32_t partitions = 0;
    uint32_t size = 0;
    const int32_t rc = check_hash_source(hrtf, block_length, &partitions, &size);
    if (rc != ENGINE_SUCCESS)
        return rc;
    *size_out = size;
    return ENGINE_SUCCESS;
}

int32_t _luengine_cleanup_hrtf_hash(hrtf_hash* hash)
{
    if (!hash)
        return NULL_ARGUMENT;
    if (hash->magic != HRTF_HASH_MAGIC)
        return HRTF_HASH_NONINIT;
    int32_t partitions = 1;
    if (hash->block_length >= 1)
        hrir_partition_count(hash->hrir_length, hash->block_length, &partitions);
    if (hash->owns_memory == 1)
        release_spectra(hash->spectra, hash->direction_count, partitions);
    hash->spectra = 0;
    hash->magic = 0;
    return ENGINE_SUCCESS;
}
