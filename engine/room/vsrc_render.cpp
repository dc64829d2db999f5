#include "engine/room/vsrc_render.h"

#include <math.h>
#include <string.h>

#include "engine/common/consistency_report.h"
#include "engine/common/physical_constants.h"
#include "engine/hrtf/direction_lookup.h"
#include "engine/hrtf/hrir_synthesis.h"
#include "engine/hrtf/random_generator.h"
#include "engine/room/band_shaping.h"
#include "engine/room/vector_ops.h"

void head_relative_point(const geometry_block* geometry, const double p[3], const double origin[3],
                         double out[3])
{
    const double* angles = geometry->listener_orientation;
    const double c1 = cos(angles[0]), s1 = sin(angles[0]);
    const double c2 = cos(angles[1]), s2 = sin(angles[1]);
    const double c3 = cos(angles[2]), s3 = sin(angles[2]);
    const double vx = p[0] - origin[0], vy = p[1] - origin[1], vz = p[2] - origin[2];
    /* R^T = Rx^T Ry^T Rz^T, applied from the right */
    const double wx = c1 * vx + s1 * vy, wy = -s1 * vx + c1 * vy, wz = vz;
    const double ux = c2 * wx - s2 * wz, uy = wy, uz = s2 * wx + c2 * wz;
    out[0] = ux + geometry->translation[0];
    out[1] = (c3 * uy + s3 * uz) + geometry->translation[1];
    out[2] = (-s3 * uy + c3 * uz) + geometry->translation[2];
}

void to_spherical(const double v[3], double* azimuth_deg, double* elevation_deg, double* r)
{
    /* (x, y up, z ahead) is the engine-frame vector (x, -z, -y) */
    const double engine[3] = {v[0], -v[2], -v[1]};
    position_to_direction(engine, azimuth_deg, elevation_deg, r);
}

/* A full turn less 1e-7: the angle sum at which a point counts as inside a
 * polygon. Deliberately 2 pi - 1e-7, not a rounding of 2 pi; it must stay. */
static const double FULL_TURN_BELOW_2PI = 6.283185207179586;

int32_t occluder_blocks_path(const occluder* record, const vector_node* point,
                             const vector_node* direction)
{
    const double* n = record->normal;
    const double den = n[0] * direction->x + n[1] * direction->y + n[2] * direction->z;
    if (-1e-7 < den && den < 1e-7) {
        report_degenerate_case("lpi-point-2");
        return 0;
    }
    const double t = (record->offset - (n[0] * point->x + n[1] * point->y + n[2] * point->z)) / den;
    if (!(t >= 0.0 && t <= 1.0))
        return 0;
    const double cx = point->x + t * direction->x;
    const double cy = point->y + t * direction->y;
    const double cz = point->z + t * direction->z;

    /* A record of fewer than 3 vertices has no polygon to cross; its plane
     * still decides the parallel case above. */
    int32_t count = record->vertex_count;
    if (count < 3)
        return 0;
    if (count > OCCLUDER_MAX_VERTICES)
        count = OCCLUDER_MAX_VERTICES;

    /* Edges of a convex polygon seen from a point inside it subtend 2 pi in
     * total; a not-a-number sum (the point on a vertex) blocks too. */
    double sum = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t j = (i + 1) % count;
        const double ax = record->working_x[i] - cx, ay = record->working_y[i] - cy,
                     az = record->working_z[i] - cz;
        const double bx = record->working_x[j] - cx, by = record->working_y[j] - cy,
                     bz = record->working_z[j] - cz;
        const double la = sqrt(ax * ax + ay * ay + az * az);
        const double lb = sqrt(bx * bx + by * by + bz * bz);
        sum += acos((ax * bx + ay * by + az * bz) / (la * lb));
    }
    return sum < FULL_TURN_BELOW_2PI ? 0 : 1;
}

/* The listener's point in the world: its position, moved by its offset
 * unless the coordinates are the plain world frame. */
static void listener_point(const work_area* work, double listener[3])
{
    const geometry_block* geometry = work->current_geometry;
    for (int i = 0; i < 3; ++i) {
        listener[i] = geometry->listener_position[i];
        if (work->coordinate_mode != 0)
            listener[i] += geometry->listener_offset[i];
    }
}

/* 1 when the settings' occluder blocks the path from the source to the
 * listener. */
static int32_t path_blocked(const source_params* params, const vector_node* position,
                            const double listener[3])
{
    if (!params->occluder)
        return 0;
    vector_node path;
    path.x = listener[0] - position->x;
    path.y = listener[1] - position->y;
    path.z = listener[2] - position->z;
    path.flag = 1;
    path.next = NULL;
    return occluder_blocks_path(params->occluder, position, &path);
}

/* Arrival delay in samples at the set's rate. One draw of the generator per
 * call, whatever follows; the jitter applies to reflections only. */
static double arrival_delay(const source_params* params, work_area* work, const hrtf_data* hrtf,
                            double r, int32_t order)
{
    const uint32_t u = random_next(&work->last_output, &work->state, work->table, 0);
    const double jitter = order == 0 ? 0.0 : (double)params->path_jitter;
    return (double)hrtf->sample_rate * (r / SPEED_OF_SOUND) *
           (1.0 - jitter * (0.01 - ((double)u * 0.02) / 2147483647.0));
}

static double distance_gain(const source_params* params, double r)
{
    const double m = r > params->min_distance ? r : params->min_distance;
    return 1.0 / sqrt(m * m + params->distance_softening * params->distance_softening);
}

/* The band gains of this path: the given ones, times the source's
 * directivity toward the listener when the settings ask for it. */
static void path_band_gains(const source_params* params, const work_area* work,
                            const double source[3], const double listener[3],
                            const double gains[BAND_COUNT], double g[BAND_COUNT])
{
    memcpy(g, gains, sizeof(double) * BAND_COUNT);
    if (!params->source_directivity)
        return;
    const double toward_listener[3] = {listener[0] - source[0], listener[1] - source[1],
                                       listener[2] - source[2]};
    double facing_azimuth, unused_elevation;
    position_to_direction(toward_listener, &facing_azimuth, &unused_elevation, NULL);
    const double angle = facing_azimuth - work->source_yaw;
    for (int32_t b = 0; b < BAND_COUNT; ++b)
        g[b] *= source_directivity_gain(angle, band_position(b));
}

/* Adds the scaled HRIR pair into the time-reversed response buffers from
 * sample `start`, cut at the response's end. */
static void accumulate_pair(work_area* work, int32_t response_length, int32_t hrir_length,
                            int32_t start, double scale)
{
    const int32_t room = response_length - start;
    const int32_t count = hrir_length < room ? hrir_length : room;
    float* left = work->response_left + (response_length - 1 - start);
    float* right = work->response_right + (response_length - 1 - start);
    for (int32_t i = 0; i < count; ++i)
        left[-i] = (float)((double)left[-i] + scale * (double)work->hrir_left[i]);
    for (int32_t i = 0; i < count; ++i)
        right[-i] = (float)((double)right[-i] + scale * (double)work->hrir_right[i]);
}

/* Widens the extent of the response to the path's end, formed in 64 bits and
 * saturated at the i32 range. */
static void widen_extent(work_area* work, int32_t start, int32_t hrir_length)
{
    const int64_t end = (int64_t)start + (int64_t)hrir_length;
    const int32_t clipped = end > INT32_MAX ? INT32_MAX : (int32_t)end;
    if (clipped > work->response_extent)
        work->response_extent = clipped;
}

void render_vsrc(const source_params* params, work_area* work, const hrtf_data* hrtf,
                 const hrtf_hash* hash, const vector_node* position, int32_t order,
                 const double gains[BAND_COUNT])
{
    const int32_t hrir_length = hrtf->hrir_length;
    const int32_t response_length = params->response_length;

    double listener[3];
    listener_point(work, listener);
    const int32_t blocked = path_blocked(params, position, listener);

    const double p[3] = {position->x, position->y, position->z};
    double h[3];
    if (work->coordinate_mode == 2)
        head_relative_point(work->current_geometry, p, listener, h);
    else
        memcpy(h, p, sizeof(h));

    double azimuth, elevation, r;
    position_to_direction(h, &azimuth, &elevation, &r);
    if (order == 0)
        work->direct_distance = r;
    hrir_synthesize(params, work, hrtf, hash, azimuth, elevation, order);

    const double delay = arrival_delay(params, work, hrtf, r, order);
    const double gain = distance_gain(params, r);
    /* A start beyond the i32 range adds nothing and saturates the extent. */
    if (isnan(delay) || delay < 0.0)
        return;
    const double rounded = floor(delay + 0.5);
    const int32_t representable = rounded < 2147483648.0;
    const int32_t start = representable ? (int32_t)rounded : INT32_MAX;

    double g[BAND_COUNT];
    path_band_gains(params, work, p, listener, gains, g);
    double broadband = 1.0;
    if (work->walls_flat && !params->source_directivity)
        broadband = g[0];
    else
        apply_band_gains(work, hrir_length, g);

    if (!blocked && representable && start < response_length)
        accumulate_pair(work, response_length, hrir_length, start,
                        params->order_gain[order] * gain * broadband);
    /* The extent grows for a blocked path too. */
    widen_extent(work, start, hrir_length);
}
