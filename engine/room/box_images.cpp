#include "engine/room/box_images.h"

#include <math.h>

#include "engine/common/physical_constants.h"
#include "engine/room/vector_ops.h"
#include "engine/room/vsrc_render.h"

static double axis_value(const vector_node* v, int32_t axis)
{
    return axis == 0 ? v->x : (axis == 1 ? v->y : v->z);
}

static void set_axis_value(vector_node* v, int32_t axis, double value)
{
    if (axis == 0)
        v->x = value;
    else if (axis == 1)
        v->y = value;
    else
        v->z = value;
}

vector_node mirror_box_wall(const vector_node* p, const vector_node* room_size, int32_t k)
{
    const int32_t axis = k / 2;
    const double s = axis_value(room_size, axis);
    const double c = axis_value(p, axis);
    vector_node image = *p;
    image.next = NULL;
    double d;
    if (k % 2 == 0) {
        d = c + s / 2.0;
        set_axis_value(&image, axis, c - 2.0 * d);
    } else {
        d = s / 2.0 - c;
        set_axis_value(&image, axis, c + 2.0 * d);
    }
    /* in front of the wall only when d > 0; not-a-number gives 0 */
    image.flag = d > 0.0 ? 1u : 0u;
    return image;
}

/* Cell of one coordinate, or 0 with *inside cleared when it lies outside
 * -K < i < K; the range is tested before the conversion, so a not-a-number or
 * huge coordinate never reaches the integer. */
static int32_t lattice_cell(double coordinate, double size, int32_t k, int32_t* inside)
{
    const double cell = floor(coordinate / size + 0.5);
    if (!(cell > -(double)k && cell < (double)k)) {
        *inside = 0;
        return 0;
    }
    return (int32_t)cell;
}

int32_t lattice_visit(const vector_node* p, const vector_node* room_size, int32_t k,
                      uint8_t* bitmap)
{
    if (!bitmap || p->flag == 0)
        return 1;
    int32_t inside = 1;
    const int32_t ix = lattice_cell(p->x, room_size->x, k, &inside);
    const int32_t iy = lattice_cell(p->y, room_size->y, k, &inside);
    const int32_t iz = lattice_cell(p->z, room_size->z, k, &inside);
    if (!inside)
        return 1;
    const int64_t side = 2 * (int64_t)k + 1;
    const int64_t index =
        (ix + (int64_t)k) * side * side + (iy + (int64_t)k) * side + (iz + (int64_t)k);
    const uint8_t bit = (uint8_t)(1u << (index % 8));
    if (bitmap[index / 8] & bit)
        return 1;
    bitmap[index / 8] |= bit;
    return 0;
}

void render_box_images(const source_params* params, work_area* work, const hrtf_data* hrtf,
                       const hrtf_hash* hash, const vector_node* image,
                       const vector_node* room_size, const double gains[BAND_COUNT], int32_t depth,
                       int32_t min_order, int32_t max_order)
{
    if (depth >= max_order)
        return;
    /* the whole branch stops once its path no longer fits into the response */
    if ((double)params->response_length * SPEED_OF_SOUND <=
        (double)hrtf->sample_rate * vec_length(image))
        return;

    if (depth >= min_order) {
        const vector_node copy = *image;
        render_vsrc(params, work, hrtf, hash, &copy, depth, gains);
    }

    /* The bitmap holds (2M+1)^3 bits for the prepared order M; a larger
     * lattice bound would index past it, so such a walk marks nothing. */
    uint8_t* bitmap = max_order <= work->max_order ? work->visited : NULL;
    const int32_t all_bands = !work->walls_flat || params->source_directivity;

    vector_node listener;
    listener.x = work->current_geometry->listener_position[0];
    listener.y = work->current_geometry->listener_position[1];
    listener.z = work->current_geometry->listener_position[2];
    listener.flag = 1;
    listener.next = NULL;

    for (int32_t k = 0; k < 6; ++k) {
        vector_node child, seen;
        if (work->coordinate_mode == 2) {
            child = mirror_box_wall(image, room_size, k);
            seen = child;
        } else {
            /* images held relative to the listener: mirror in room coordinates */
            vector_node in_room;
            vec_add_v(&in_room, image, &listener);
            const vector_node mirrored = mirror_box_wall(&in_room, room_size, k);
            vec_sub_v(&child, &listener, &mirrored);
            child.flag = mirrored.flag;
            vec_add_v(&seen, &child, &listener);
        }
        if (lattice_visit(&seen, room_size, max_order, bitmap))
            continue;

        double child_gains[BAND_COUNT];
        if (all_bands) {
            for (int32_t b = 0; b < BAND_COUNT; ++b)
                child_gains[b] = gains[b] * params->wall_reflection[k][b];
        } else {
            /* flat walls without directivity: only band 0 is ever read */
            child_gains[0] = gains[0] * params->wall_reflection[k][0];
        }

        /* the mirrored source faces the mirrored direction; undone by
         * applying the same change once more */
        if (k < 2)
            work->source_yaw = -work->source_yaw;
        else if (k < 4)
            work->source_yaw = 180.0 - work->source_yaw;
        render_box_images(params, work, hrtf, hash, &child, room_size, child_gains, depth + 1,
                          min_order, max_order);
        if (k < 2)
            work->source_yaw = -work->source_yaw;
        else if (k < 4)
            work->source_yaw = 180.0 - work->source_yaw;
    }
}
