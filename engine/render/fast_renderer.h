#ifndef VM3D_ENGINE_RENDER_FAST_RENDERER_H
#define VM3D_ENGINE_RENDER_FAST_RENDERER_H

#include "vellamore3d/engine.h"

/* Fast-mode branches of the per-source entry points, run after the checks. */
int32_t fast_submit_idata(const source_params* params, work_area* work, const float* in);
int32_t fast_produce_odata(const source_params* params, work_area* work, const hrtf_data* hrtf,
                           const hrtf_hash* hash, float* out_left, float* out_right);

#endif
