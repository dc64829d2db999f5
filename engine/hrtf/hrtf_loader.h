#ifndef VM3D_ENGINE_HRTF_HRTF_LOADER_H
#define VM3D_ENGINE_HRTF_HRTF_LOADER_H

/* Layout of the HRTF data file and the loader's internal steps. The entry
 * points themselves (_luengine_prepare_hrtf, _luengine_query_hrtf_mempool_size)
 * are declared in the public engine header. All multi-byte fields are
 * little-endian. */

#include <stdint.h>

/* Container: magic, entry count, 52 unread bytes, then the entry table. */
#define HRTF_CONTAINER_MAGIC "TFBCqmk1"
#define HRTF_CONTAINER_HEADER_SIZE 64
#define HRTF_CONTAINER_COUNT_OFFSET 8
#define HRTF_MAX_ENTRIES 16
#define HRTF_ENTRY_SIZE 16 /* rate, block offset, block size, CRC */

/* Inner block: magic, N, data rate, L, CRC, scale, H, 32 unread bytes, then
 * elevations, azimuths, N records of L (left, right) i16 frames, the grid. */
#define HRTF_INNER_MAGIC "HRTFqmk2"
#define HRTF_OLD_INNER_MAGIC "HRTFqmk1"
#define HRTF_INNER_HEADER_SIZE 64
#define HRTF_INNER_COUNT_OFFSET 8
#define HRTF_INNER_RATE_OFFSET 12
#define HRTF_INNER_LENGTH_OFFSET 16
#define HRTF_INNER_CRC_OFFSET 20
#define HRTF_INNER_SCALE_OFFSET 24
#define HRTF_INNER_CANDIDATES_OFFSET 28
#define HRTF_MAX_CELL_CANDIDATES 15
#define HRTF_GRID_CELLS 64800 /* 360 azimuth by 180 elevation cells */

/* Only a stored block beginning with this header is unpacked. */
#define HRTF_BZIP2_HEADER "BZh9"
#define HRTF_BZIP2_SCRATCH_SIZE 524288

/* Overwrites `size` bytes with zeros in a way the compiler keeps, then frees
 * the buffer. Accepts null. */
void hrtf_wipe_and_free(void* buffer, int64_t size);

/* XORs the keystream of the engine random generator, seeded from the entry's
 * CRC field, onto the `size` bytes of a stored block. */
void hrtf_unscramble(uint8_t* block, int64_t size, uint32_t entry_crc);

/* Unpacks an unscrambled stored block into a new buffer of `*length` bytes
 * (*unpacked): a bzip2 stream of block size 9 is decompressed, any other
 * block is copied. The stored block is wiped and freed in every case. On
 * failure nothing is returned and every working buffer is wiped and freed.
 * Codes: MALLOC_FAILURE, HRTF_DATA_DAMAGE (damaged or truncated stream, or
 * one that unpacks to more than INT32_MAX bytes). */
int32_t hrtf_unpack_block(uint8_t* block, int32_t block_size, uint8_t** unpacked, int64_t* length);

#endif
