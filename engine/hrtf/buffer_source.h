#ifndef VM3D_ENGINE_HRTF_BUFFER_SOURCE_H
#define VM3D_ENGINE_HRTF_BUFFER_SOURCE_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "platform/aligned_memory.h"

/* Where the buffers of one preparation come from. Each layout is one carving
 * sequence that runs over any of three sources:
 * - carving: back to back from a caller's block, with no header. The block's
 *   end is not known: the caller sized it from the matching size query. The
 *   block must start on an 8-byte boundary (as malloc gives), since pointer
 *   tables and f64 records are carved from it.
 * - own memory: separate allocations, aligned ones on a 4096 boundary.
 * - counting: nothing is obtained. The source only adds up sizes and
 *   alignment steps, in 64 bits, saturating at UINT64_MAX, and the size
 *   queries answer from that sum, so a query always matches what
 *   preparation carves.
 * A counting source hands out a marker that must never be read or written.
 * So a sequence only takes memory, and writes into it only through the
 * helpers below, which skip the writes when counting; filling comes after
 * the sequence. */
typedef enum buffer_mode { BUFFER_CARVE, BUFFER_OWN, BUFFER_COUNT } buffer_mode;

typedef struct buffer_source {
    int32_t mode;
    uint8_t* next;    /* carving: the next free byte (null: nothing left) */
    uint64_t counted; /* counting: the bytes of a caller's block so far */
} buffer_source;

/* Carving from `pool`, or own memory when it is null. */
static inline buffer_source buffer_source_for(void* pool)
{
    buffer_source source = {pool ? BUFFER_CARVE : BUFFER_OWN, (uint8_t*)pool, 0};
    return source;
}

static inline buffer_source buffer_counter(void)
{
    buffer_source source = {BUFFER_COUNT, 0, 0};
    return source;
}

static inline int32_t buffer_counting(const buffer_source* source)
{
    return source->mode == BUFFER_COUNT;
}

static inline void* buffer_counted_mark(void)
{
    static uint8_t mark;
    return &mark;
}

/* Adds `count` pieces of `bytes` bytes to a counting source. */
static inline void buffer_count(buffer_source* source, uint64_t count, uint64_t bytes)
{
    uint64_t total = 0;
    if (__builtin_mul_overflow(count, bytes, &total) ||
        __builtin_add_overflow(source->counted, total, &source->counted))
        source->counted = UINT64_MAX;
}

/* The next `bytes` bytes of a caller's block (null when the cursor is null). */
static inline void* buffer_carve(buffer_source* source, size_t bytes)
{
    uint8_t* block = source->next;
    if (block)
        source->next = block + bytes;
    return block;
}

/* `bytes` bytes; own memory from malloc. */
static inline void* take_plain(buffer_source* source, size_t bytes)
{
    switch (source->mode) {
    case BUFFER_CARVE:
        return buffer_carve(source, bytes);
    case BUFFER_OWN:
        return malloc(bytes);
    default:
        buffer_count(source, 1, bytes);
        return buffer_counted_mark();
    }
}

/* `bytes` bytes that an FFT plan runs on; own memory on a 4096 boundary. */
static inline void* take_aligned(buffer_source* source, size_t bytes)
{
    switch (source->mode) {
    case BUFFER_CARVE:
        return buffer_carve(source, bytes);
    case BUFFER_OWN:
        return platform_aligned_alloc(bytes, 4096);
    default:
        buffer_count(source, 1, bytes);
        return buffer_counted_mark();
    }
}

/* Starts a group of transformed buffers in a caller's block: the cursor moves
 * to the next 4096-byte boundary strictly above it, a whole 4096 bytes when it
 * is already aligned, which is what counting adds for every such step. A
 * cursor below 4096 becomes null. Own memory aligns each allocation instead. */
static inline void start_aligned_group(buffer_source* source)
{
    if (source->mode == BUFFER_CARVE) {
        const uintptr_t c = (uintptr_t)source->next;
        source->next = (c < 4096u) ? 0 : (uint8_t*)((c & ~(uintptr_t)4095u) + 4096u);
    } else if (source->mode == BUFFER_COUNT) {
        buffer_count(source, 1, 4096u);
    }
}

/* A table of `count` pointers, every entry null (its entries are taken next,
 * and a failure part-way releases only those obtained). */
static inline void** take_pointer_table(buffer_source* source, size_t count)
{
    if (buffer_counting(source)) {
        buffer_count(source, count, sizeof(void*));
        return (void**)buffer_counted_mark();
    }
    void** table =
        (void**)(source->mode == BUFFER_CARVE ? buffer_carve(source, sizeof(void*) * count)
                                              : malloc(sizeof(void*) * count));
    if (table)
        for (size_t i = 0; i < count; ++i)
            table[i] = 0;
    return table;
}

/* How take_rows obtains rows in own memory, and what it writes into them. */
#define ROWS_ALIGNED 0x1u /* on a 4096 boundary */
#define ROWS_ONE_GROUP \
    0x2u                 /* one allocation that starts at row 0: release it
                               through the lowest row */
#define ROWS_ZEROED 0x4u /* every byte zero (pointer tables: null entries) */

/* Fills table[0..count) with rows of `bytes` bytes each, back to back in a
 * caller's block; own memory allocates each row separately unless
 * ROWS_ONE_GROUP. 0 when memory is short; the rows obtained until then stay
 * in the table, the others are left as they were. */
static inline int32_t take_rows(buffer_source* source, void** table, size_t count, size_t bytes,
                                uint32_t flags)
{
    if (buffer_counting(source)) {
        buffer_count(source, count, bytes);
        return 1;
    }
    if (source->mode == BUFFER_OWN && !(flags & ROWS_ONE_GROUP)) {
        for (size_t i = 0; i < count; ++i) {
            table[i] = (flags & ROWS_ALIGNED) ? platform_aligned_alloc(bytes, 4096) : malloc(bytes);
            if (!table[i])
                return 0;
            if (flags & ROWS_ZEROED)
                memset(table[i], 0, bytes);
        }
        return 1;
    }
    uint8_t* group = (uint8_t*)((flags & ROWS_ALIGNED) ? take_aligned(source, bytes * count)
                                                       : take_plain(source, bytes * count));
    if (!group)
        return 0;
    if (flags & ROWS_ZEROED)
        memset(group, 0, bytes * count);
    for (size_t i = 0; i < count; ++i)
        table[i] = group + bytes * i;
    return 1;
}

#endif
