#ifndef VM3D_PLATFORM_ALIGNED_MEMORY_H
#define VM3D_PLATFORM_ALIGNED_MEMORY_H

#include <stddef.h>

/* Allocation on an `alignment`-byte boundary (a power of two, at least the
 * size of a pointer); null on failure or for a size of 0. Release with
 * platform_aligned_free, which accepts null. */
void* platform_aligned_alloc(size_t size, size_t alignment);
void platform_aligned_free(void* block);

#endif
