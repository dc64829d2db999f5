#ifndef VM3D_ENGINE_RENDER_WORK_AREA_SIZE_H
#define VM3D_ENGINE_RENDER_WORK_AREA_SIZE_H

#include <stdint.h>

#include "vellamore3d/engine.h"

/* Bytes of a caller block for a work area with these (checked) settings and
 * data set: the preparation's carving sequence walked with a counting
 * source, 4096 bytes for each alignment step, formed in 64 bits. Codes: INVALID_BLOCK_SIZE (fast mode:
 * an HRIR at least one block long that is not a whole number of blocks),
 * MALLOC_FAILURE (the size does not fit a u32: no such block can be had, and
 * a wrapped figure would be too small). Preparation runs the same test before
 * it changes anything, so it refuses exactly what the query refuses. */
int32_t work_area_pool_size(const source_params* params, const hrtf_data* hrtf, uint32_t* size);

#endif
