#ifndef VM3D_ENGINE_HRTF_POOL_CURSOR_H
#define VM3D_ENGINE_HRTF_POOL_CURSOR_H

#include <stddef.h>
#include <stdint.h>

/* A cursor through a caller-supplied block. Buffers are handed out back to
 * back with no header; the block's end is not known, the caller sized it
 * from the matching size query. The block must start on an 8-byte boundary
 * (as malloc gives): pointer tables and f64 records are carved from it. */
typedef struct pool_cursor {
    uint8_t* next;
} pool_cursor;

/* The next `bytes` bytes at the cursor (null when the cursor is null). */
static inline void* pool_take(pool_cursor* cursor, size_t bytes)
{
    uint8_t* block = cursor->next;
    if (block)
        cursor->next = block + bytes;
    return block;
}

/* Moves the cursor to the next 4096-byte boundary strictly above it: a whole
 * 4096 bytes when it is already aligned, which the size queries reserve for
 * every such step. A cursor below 4096 becomes null. */
static inline void pool_align_4096(pool_cursor* cursor)
{
    const uintptr_t c = (uintptr_t)cursor->next;
    cursor->next = (c < 4096u) ? 0 : (uint8_t*)((c & ~(uintptr_t)4095u) + 4096u);
}

#endif
