#ifndef VM3D_ENGINE_HRTF_PARTITION_COUNT_H
#define VM3D_ENGINE_HRTF_PARTITION_COUNT_H

#include "vellamore3d/engine.h"

/* Number of block-long partitions of an HRIR of `hrir_length` samples:
 * hrir_length / block_length, at least 1. An HRIR at least one block long must
 * be a whole number of blocks, else INVALID_BLOCK_SIZE. The caller guarantees
 * block_length >= 1. Writes *partitions in every case. */
static inline int32_t hrir_partition_count(int32_t hrir_length, int32_t block_length,
                                           int32_t* partitions)
{
    int32_t p = hrir_length / block_length;
    if (p == 0)
        p = 1;
    *partitions = p;
    if (hrir_length >= block_length && hrir_length != p * block_length)
        return INVALID_BLOCK_SIZE;
    return ENGINE_SUCCESS;
}

#endif
