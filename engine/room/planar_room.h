#ifndef VM3D_ENGINE_ROOM_PLANAR_ROOM_H
#define VM3D_ENGINE_ROOM_PLANAR_ROOM_H

#include "vellamore3d/engine.h"

/* Renders the virtual sources of orders min_order .. max_order-1 of the
 * piecewise-planar room in params->faces for the source point `source`
 * (already in the frame of the render), in place of the box-room walk. */
void render_planar_room(const source_params* params, work_area* work, const hrtf_data* hrtf,
                        const hrtf_hash* hash, const vector_node* source, int32_t min_order,
                        int32_t max_order);

#endif
