#ifndef VM3D_ENGINE_RENDER_WORK_AREA_LAYOUT_H
#define VM3D_ENGINE_RENDER_WORK_AREA_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#include "engine/hrtf/buffer_source.h"
#include "vellamore3d/engine.h"

/* Bytes of one complex frame or spectrum: 2B values. */
static inline size_t frame_bytes(int32_t block_length)
{
    return sizeof(fftwf_complex) * 2u * (size_t)block_length;
}

/* Copies the settings that size a work area into it: block and response
 * length, partition count, overlap and room mode, order bound. */
void set_work_area_dimensions(work_area* work, const source_params* params);

/* The carving sequences of the two modes: every buffer of the mode, taken
 * from `source` in the order a caller's block holds them, its pointer stored
 * into the record as it is obtained (and the sizes that follow from the
 * dimensions: fast_partitions, bitmap_bytes). Nothing is filled; pointer
 * tables come back with null entries until their spectra are taken. The
 * spectra of one table are one group: one allocation in own memory, released
 * through the lowest entry. A counting source walks the same sequence to
 * size the block. Codes: MALLOC_FAILURE (part-way: what was obtained stays
 * in the record for the caller to release), INVALID_BLOCK_SIZE (fast mode:
 * an HRIR at least one block long that is not a whole number of blocks). */
int32_t take_fast_buffers(work_area* work, const hrtf_data* hrtf, buffer_source* source);
int32_t take_room_buffers(work_area* work, const hrtf_data* hrtf, buffer_source* source);

/* Frees (when `owns`) and nulls every buffer of the mode that the record
 * holds; null entries are skipped. Plans are not touched. */
void drop_fast_buffers(work_area* work, int32_t owns);
void drop_room_buffers(work_area* work, int32_t owns);

/* Rows of the band filter's cosine basis, and its taps. */
#define BAND_BASIS_ROWS 96
#define BAND_FILTER_TAPS 96

/* Geometry snapshots a room work area holds. */
#define GEOMETRY_SNAPSHOTS 3

#endif
