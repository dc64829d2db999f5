/*
 * Wraps posix_memalign and free, turning an allocation error into a null result.
 */
#include "platform/aligned_memory.h"

#include <stdlib.h>

void* platform_aligned_alloc(size_t size, size_t alignment)
{
    if (size == 0)
        return 0;
    void* block = 0;
    if (posix_memalign(&block, alignment, size) != 0)
        return 0;
    return block;
}

void platform_aligned_free(void* block)
{
    free(block);
}
