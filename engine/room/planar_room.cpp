#include "engine/room/planar_room.h"

#include <string.h>

#include "engine/common/physical_constants.h"
#include "engine/room/image_tree.h"
#include "engine/room/room_hash.h"
#include "engine/room/vsrc_list.h"

/* Ownership within one render: the source point belongs to the caller
 * (render_room_response keeps it in its own frame); the listener point, the
 * root node and the root's copy of the source live in build_vsrc_list's
 * frame; every other tree node and its position is made and released by
 * expand_image_tree; the list entries are owned by work->vsrc_list until
 * free_vsrc_list. Nothing allocated survives the render. */

void build_vsrc_list(const source_params* params, work_area* work, const vector_node* source,
                     int32_t min_order, int32_t max_order)
{
    const geometry_block* geometry = work->current_geometry;
    vector_node listener;
    memset(&listener, 0, sizeof listener);
    listener.x = geometry->listener_position[0];
    listener.y = geometry->listener_position[1];
    listener.z = geometry->listener_position[2];
    if (work->coordinate_mode == 2) {
        listener.x += geometry->listener_offset[0];
        listener.y += geometry->listener_offset[1];
        listener.z += geometry->listener_offset[2];
    }
    listener.flag = 1;

    /* the set-up render: a stored room hash spares the search */
    if (min_order != 0 && find_room_hash(params, work, source, &listener))
        return;

    vector_node source_point = *source;
    source_point.next = NULL;
    image_tree_node root;
    memset(&root, 0, sizeof root);
    root.position = &source_point;
    root.valid = image_path_valid(params, &root, &listener);
    work->tree_root = &root;
    free_vsrc_list(work);

    if (root.valid && min_order <= 0)
        vsrc_from_node(work, &root, min_order);
    expand_image_tree(params, work, &root, &listener, min_order, max_order);
    work->tree_root = NULL;
}

void render_planar_room(const source_params* params, work_area* work, const hrtf_data* hrtf,
                        const hrtf_hash* hash, const vector_node* source, int32_t min_order,
                        int32_t max_order)
{
    work->max_path_length =
        ((double)params->response_length / (double)hrtf->sample_rate) * SPEED_OF_SOUND;
    build_vsrc_list(params, work, source, min_order, max_order);
    render_vsrc_list(params, work, hrtf, hash);
    free_vsrc_list(work);
}
