#ifndef VM3D_ENGINE_ROOM_VSRC_RENDER_H
#define VM3D_ENGINE_ROOM_VSRC_RENDER_H

#include "vellamore3d/engine.h"

/* Adds one virtual source (order 0 = direct sound) with its 48 band gains
 * into the work area's time-reversed response, raises the extent and, for
 * the direct sound, records its distance. Draws one random number. */
void render_vsrc(const source_params* params, work_area* work, const hrtf_data* hrtf,
                 const hrtf_hash* hash, const vector_node* position, int32_t order,
                 const double gains[BAND_COUNT]);

/* Azimuth and elevation (degrees) and length of a vector in the data set's
 * frame (x right, y up, z ahead). */
void to_spherical(const double v[3], double* azimuth_deg, double* elevation_deg, double* r);

/* 1 when the segment from `point` to point + direction crosses the occluder
 * inside its polygon, else 0. A record with fewer than 3 vertices blocks
 * nothing; at most the 16 vertex slots are read. */
int32_t occluder_blocks_path(const occluder* record, const vector_node* point,
                             const vector_node* direction);

/* R^T (p - origin) + translation with R = Rz(a1) Ry(a2) Rx(a3) from the
 * geometry's listener orientation: a point in the head-relative frame. */
void head_relative_point(const geometry_block* geometry, const double p[3], const double origin[3],
                         double out[3]);

#endif
