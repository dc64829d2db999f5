#ifndef VM3D_ENGINE_ROOM_PLANAR_ROOM_H
#define VM3D_ENGINE_ROOM_PLANAR_ROOM_H

#include "vellamore3d/engine.h"

/* Renders the virtual sources of orders min_order .. max_order-1 of the
 * piecewise-planar room in params->faces for the source point `source`
 * (already in the frame of the render; the caller's record, only read), in
 * place of the box-room walk: sets work->max_path_length, builds the list,
 * renders it and releases it. */
void render_planar_room(const source_params* params, work_area* work, const hrtf_data* hrtf,
                        const hrtf_hash* hash, const vector_node* source, int32_t min_order,
                        int32_t max_order);

/* Fills work->vsrc_list (releasing whatever it held) with the virtual
 * sources of orders min_order .. max_order-1: when min_order is not 0 from
 * the first matching room-hash files, otherwise, or when none matches, by
 * the image-tree search. The listener point is listener_position of
 * current_geometry, plus its listener_offset in coordinate mode 2. */
void build_vsrc_list(const source_params* params, work_area* work, const vector_node* source,
                     int32_t min_order, int32_t max_order);

#endif
