#ifndef VM3D_ENGINE_RENDER_ROOM_RENDERER_H
#define VM3D_ENGINE_RENDER_ROOM_RENDERER_H

#include "vellamore3d/engine.h"

/* Room-mode branches of the per-source entry points, run after the checks. */
int32_t room_setup_source(source_params* params, work_area* work, const hrtf_data* hrtf);
int32_t room_submit_idata(source_params* params, work_area* work, const float* in);
int32_t room_produce_support(source_params* params, work_area* work);
int32_t room_produce_odata(source_params* params, work_area* work, const hrtf_data* hrtf,
                           const hrtf_hash* hash, float* out_left, float* out_right);

/* Midpoint of two triples, a the older; `angular` takes the shorter way
 * round for angles in radians. */
void snapshot_midpoint(const double a[3], const double b[3], double out[3], int32_t angular);

#endif
