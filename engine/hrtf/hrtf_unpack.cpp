/*
 * Recovers the inner block from a stored block in two steps, a keystream XOR in place and then
 * decompression or a plain copy. Unscrambling must come first, because the unpacking picks its
 * path from the first four plain bytes. A bzip2 stream is run twice with a fresh decompressor each
 * time, once to measure it and once to fill a buffer of exactly that size. The unpacking consumes
 * the stored block and hands the caller a separate buffer to free.
 */
#include "engine/hrtf/hrtf_loader.h"

#include <bzlib.h>
#include <stdlib.h>
#include <string.h>

#include "engine/hrtf/random_generator.h"
#include "vellamore3d/engine.h"

void hrtf_wipe_and_free(void* buffer, int64_t size)
{
    if (!buffer)
        return;
    // A size of 0 or below skips the wipe, but the buffer is still freed.
    if (size > 0)
        explicit_bzero(buffer, (size_t)size);
    free(buffer);
}

void hrtf_unscramble(uint8_t* block, int64_t size, uint32_t entry_crc)
{
    random_generator generator;
    generator.last_output = 0;
    // Dropping the top bit keeps the seed from being negative: 0x80000001 seeds with 1. Both 0 and
    // 0x80000000 leave 0, which the fallback seed replaces.
    generator.state = (int32_t)(entry_crc & 0x7FFFFFFFu);
    if (generator.state == 0)
        generator.state = HRTF_FALLBACK_SEED;
    (void)random_next(&generator.last_output, &generator.state, generator.table, 1);
    // Each byte takes the low 8 bits of one draw, in order. The draw made before the loop is
    // discarded, so dropping it or adding another would shift the keystream for the whole block.
    for (int64_t i = 0; i < size; ++i)
        block[i] ^=
            (uint8_t)(random_next(&generator.last_output, &generator.state, generator.table, 0) &
                      0xFFu);
}

/* First pass: decompresses the whole stream into the scratch buffer, again
 * and again, only to learn its length. A call that makes no progress means
 * the input ended before the stream did. The length must fit an i32 (the CRC
 * and every later offset are formed from it), so the pass stops as soon as
 * the output passes INT32_MAX. */
static int32_t measure_stream(bz_stream* stream, uint8_t* block, int32_t block_size,
                              uint8_t* scratch, int64_t* length)
{
    stream->next_in = (char*)block;
    stream->avail_in = (unsigned int)block_size;
    int64_t total = 0;
    for (;;) {
        // Each round overwrites the last one, as only the count matters here. A stream of 1200000
        // bytes takes rounds of 524288, 524288 and 151424.
        stream->next_out = (char*)scratch;
        stream->avail_out = HRTF_BZIP2_SCRATCH_SIZE;
        const unsigned int input_before = stream->avail_in;
        const int result = BZ2_bzDecompress(stream);
        const int64_t produced = (int64_t)HRTF_BZIP2_SCRATCH_SIZE - stream->avail_out;
        total += produced;
        // Checked before the end of the stream, so a final round that passes the limit is refused
        // too.
        if (total > INT32_MAX)
            return HRTF_DATA_DAMAGE;
        if (result == BZ_STREAM_END)
            break;
        if (result != BZ_OK)
            return HRTF_DATA_DAMAGE;
        // Without this test a truncated stream would keep returning BZ_OK and the loop would not
        // end.
        if (produced == 0 && stream->avail_in == input_before)
            return HRTF_DATA_DAMAGE;
    }
    *length = total;
    return ENGINE_SUCCESS;
}

/* Second pass: the whole stream straight into a buffer of exactly its
 * length, in one call. */
static int32_t decompress_stream(bz_stream* stream, uint8_t* block, int32_t block_size,
                                 uint8_t* output, int64_t length)
{
    stream->next_in = (char*)block;
    stream->avail_in = (unsigned int)block_size;
    stream->next_out = (char*)output;
    // The cast loses nothing, since the first pass refused lengths above INT32_MAX.
    stream->avail_out = (unsigned int)length;
    // BZ_OK counts as damage as well: the stream must end within the measured length.
    return BZ2_bzDecompress(stream) == BZ_STREAM_END ? ENGINE_SUCCESS : HRTF_DATA_DAMAGE;
}

static int32_t unpack_bzip2(uint8_t* block, int32_t block_size, uint8_t** unpacked, int64_t* length)
{
    // Zeroed because null allocator fields make bzlib use its default malloc and free.
    bz_stream* stream = (bz_stream*)calloc(1, sizeof(bz_stream));
    uint8_t* scratch = (uint8_t*)malloc(HRTF_BZIP2_SCRATCH_SIZE);
    if (!stream || !scratch) {
        free(stream);
        free(scratch);
        return MALLOC_FAILURE;
    }
    if (BZ2_bzDecompressInit(stream, 0, 0) != BZ_OK) {
        free(stream);
        free(scratch);
        return MALLOC_FAILURE;
    }
    int64_t total = 0;
    int32_t code = measure_stream(stream, block, block_size, scratch, &total);
    // Runs before the code is looked at, so the decompressor's state is released on failure too.
    BZ2_bzDecompressEnd(stream);
    hrtf_wipe_and_free(scratch, HRTF_BZIP2_SCRATCH_SIZE);
    if (code != ENGINE_SUCCESS) {
        free(stream);
        return code;
    }

    /* One byte at least, so that an empty stream still has a buffer. */
    uint8_t* output = (uint8_t*)malloc(total > 0 ? (size_t)total : 1);
    if (!output) {
        free(stream);
        return MALLOC_FAILURE;
    }
    // A decompressor cannot be rewound, so the second pass starts from a cleared stream and a new
    // init.
    memset(stream, 0, sizeof(*stream));
    if (BZ2_bzDecompressInit(stream, 0, 0) != BZ_OK) {
        free(stream);
        free(output);
        return MALLOC_FAILURE;
    }
    code = decompress_stream(stream, block, block_size, output, total);
    BZ2_bzDecompressEnd(stream);
    free(stream);
    if (code != ENGINE_SUCCESS) {
        // A failed pass may already have written part of the plain data, hence the wipe and not a
        // bare free.
        hrtf_wipe_and_free(output, total);
        return code;
    }
    *unpacked = output;
    *length = total;
    return ENGINE_SUCCESS;
}

// Copies rather than handing the block over, so that the caller can wipe and free the stored block
// whichever path ran.
static int32_t copy_block(const uint8_t* block, int32_t block_size, uint8_t** unpacked,
                          int64_t* length)
{
    uint8_t* output = (uint8_t*)malloc(block_size > 0 ? (size_t)block_size : 1);
    if (!output)
        return MALLOC_FAILURE;
    if (block_size > 0)
        memcpy(output, block, (size_t)block_size);
    *unpacked = output;
    *length = block_size;
    return ENGINE_SUCCESS;
}

int32_t hrtf_unpack_block(uint8_t* block, int32_t block_size, uint8_t** unpacked, int64_t* length)
{
    *unpacked = 0;
    *length = 0;
    // The size test comes first so that memcmp does not read past a block shorter than 4 bytes;
    // such a block is copied.
    const int32_t code = (block_size >= 4 && memcmp(block, HRTF_BZIP2_HEADER, 4) == 0)
                             ? unpack_bzip2(block, block_size, unpacked, length)
                             : copy_block(block, block_size, unpacked, length);
    hrtf_wipe_and_free(block, block_size);
    return code;
}
