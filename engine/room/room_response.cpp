/*
 * Sets up one render of a room and hands it to one of two renderers, by face list or by box.
 * Before that it stores the random state, the source yaw and the occluder's plane, because the
 * path renderer reads them from the work area and from the settings' occluder record. Both are
 * rewritten on each call, so two renders must not share either of them at the same time.
 */
#include "engine/room/room_response.h"

#include <string.h>

#include "engine/hrtf/random_generator.h"
#include "engine/room/box_images.h"
#include "engine/room/planar_room.h"
#include "engine/room/vector_ops.h"
#include "engine/room/vsrc_render.h"

static vector_node node_of(const double v[3])
{
    vector_node node;
    node.x = v[0];
    node.y = v[1];
    node.z = v[2];
    node.flag = 1;
    node.next = NULL;
    return node;
}

/* Refreshes the working copy of the occluder in the frame of this render and
 * its plane from working slots 0 to 2. Only the 16 slots are ever touched,
 * whatever vertex_count holds. */
static void prepare_occluder(occluder* record, const geometry_block* geometry,
                             int32_t coordinate_mode)
{
    // Copying all slots first gives slots 0 to 2 a value for the plane below even when
    // vertex_count is under 3.
    const size_t slots = sizeof(double) * OCCLUDER_MAX_VERTICES;
    memcpy(record->working_x, record->vertex_x, slots);
    memcpy(record->working_y, record->vertex_y, slots);
    memcpy(record->working_z, record->vertex_z, slots);
    if (coordinate_mode == 0) {
        int32_t count = record->vertex_count;
        if (count > OCCLUDER_MAX_VERTICES)
            count = OCCLUDER_MAX_VERTICES;
        // Reads vertex_x and not working_x, so a second render does not move the points twice.
        for (int32_t i = 0; i < count; ++i) {
            const double vertex[3] = {record->vertex_x[i], record->vertex_y[i],
                                      record->vertex_z[i]};
            double moved[3];
            head_relative_point(geometry, vertex, geometry->listener_offset, moved);
            record->working_x[i] = moved[0];
            record->working_y[i] = moved[1];
            record->working_z[i] = moved[2];
        }
    }
    vector_node w[3];
    for (int i = 0; i < 3; ++i) {
        const double v[3] = {record->working_x[i], record->working_y[i], record->working_z[i]};
        w[i] = node_of(v);
    }
    /* normal = (w2 - w1) x (w1 - w0), normalised without a zero-length test:
     * a degenerate record gets a not-a-number plane, which blocks nothing */
    vector_node along, across, normal;
    vec_sub_v(&along, &w[1], &w[2]);
    vec_sub_v(&across, &w[0], &w[1]);
    vec_cross_v(&normal, &along, &across, 1);
    record->normal[0] = normal.x;
    record->normal[1] = normal.y;
    record->normal[2] = normal.z;
    // A point p lies on the plane when normal . p equals offset. Corners (0,0,2), (1,0,2), (1,1,2)
    // give along (0,1,0), across (1,0,0), normal (0,0,-1) and offset -2.
    record->offset = vec_dot(&normal, &w[0]);
}

void render_room_response(const source_params* params, work_area* work, const hrtf_data* hrtf,
                          const hrtf_hash* hash, int32_t support)
{
    // With limits 2 and 5, support 0 covers orders 0 and 1 and support 1 covers 2 to 4, so the two
    // calls do not overlap.
    const int32_t min_order = support ? params->early_order_limit : 0;
    const int32_t max_order = support ? params->support_order_limit : params->early_order_limit;

    /* every render sees the same random sequence */
    work->state = (int32_t)work->random_seed;
    random_next(&work->last_output, &work->state, work->table, 1);

    work->source_yaw = params->source_yaw;

    const geometry_block* geometry = work->current_geometry;
    vector_node source = node_of(geometry->source_position);
    const vector_node room_size = node_of(geometry->room_size);

    double gains[BAND_COUNT];
    if (!work->walls_flat || params->source_directivity) {
        for (int32_t b = 0; b < BAND_COUNT; ++b)
            gains[b] = 1.0;
    } else {
        /* flat walls without directivity: only band 0 is ever read */
        memset(gains, 0, sizeof(gains));
        gains[0] = 1.0;
    }

    // In mode 0 render_vsrc takes positions as they are, so the source has to enter the head frame
    // here, like the occluder's points.
    if (work->coordinate_mode == 0) {
        double moved[3];
        head_relative_point(geometry, geometry->source_position, geometry->listener_offset, moved);
        source = node_of(moved);
    }
    if (params->occluder)
        prepare_occluder(params->occluder, geometry, work->coordinate_mode);

    // A face list takes precedence over the box; room_size and gains then go unused.
    if (params->faces) {
        render_planar_room(params, work, hrtf, hash, &source, min_order, max_order);
        return;
    }
    render_box_images(params, work, hrtf, hash, &source, &room_size, gains, 0, min_order,
                      max_order);
}
