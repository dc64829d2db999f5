#ifndef VM3D_ENGINE_ROOM_ROOM_RESPONSE_H
#define VM3D_ENGINE_ROOM_ROOM_RESPONSE_H

#include "vellamore3d/engine.h"

/* Renders one range of reflection orders of the geometry in
 * work->current_geometry into the work area's response: support non-zero
 * renders [early_order_limit, support_order_limit), 0 renders
 * [0, early_order_limit). The caller has cleared the response, the bitmap,
 * the extent and the direct distance. */
void render_room_response(const source_params* params, work_area* work, const hrtf_data* hrtf,
                          const hrtf_hash* hash, int32_t support);

#endif
