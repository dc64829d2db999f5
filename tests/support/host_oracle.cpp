/*
 * Works out the settings record a host source should carry and compares two such records. The
 * room-mode values are filled first and fast mode then overwrites part of them, so that block has
 * to stay last.
 */
#include "tests/support/host_oracle.h"

#include <cstring>

namespace vm3d_test {

source_params expected_host_params(const HostSourceArgs& a)
{
    source_params p;
    // Fields not set below, such as the face and occluder pointers, are expected to be zero.
    std::memset(&p, 0, sizeof(p));
    const double s = a.scale;
    const int32_t b = static_cast<int32_t>(a.block_length);
    p.block_length = b;
    p.early_order_limit = 3;
    p.support_order_limit = a.support_order > 48 ? 48 : a.support_order;
    p.max_order = 48;
    const int32_t t = static_cast<int32_t>(a.sample_rate * a.seconds);
    // The length is in whole blocks: 0.05 s at 48000 Hz is 2400 samples, so blocks of 256 give 256
    // * (9 + 1) = 2560. An exact multiple also gains a block. The block length must not be zero.
    p.response_length = b * (t / b + 1);
    p.room_mode = 1;
    p.path_jitter = 1;
    p.coordinate_mode = 2;
    p.distance_softening = 0.25;
    p.min_distance = a.min_distance * s;
    p.audible_range = a.max_distance * s;
    p.crossfade_length = 128;
    p.overlap_mode = a.overlap ? 1 : 0;
    // Height moves from second to last: a host room of 5 x 3 x 6 is stored as 5, 6, 3.
    p.geometry.room_size[0] = a.room[0] * s;
    p.geometry.room_size[1] = a.room[2] * s;
    p.geometry.room_size[2] = a.room[1] * s;
    p.geometry.source_position[0] = 0.75 * s;
    p.geometry.source_position[1] = -1.0 * s;
    p.geometry.source_position[2] = 0.0 * s;
    p.geometry.listener_position[0] = 0.011782948 * s;
    p.geometry.listener_position[1] = -0.028654623 * s;
    p.geometry.listener_position[2] = 0.004721574 * s;
    for (int w = 0; w < 6; ++w)
        for (int band = 0; band < 48; ++band)
            p.wall_reflection[w][band] = a.walls[w];
    for (int i = 0; i < 128; ++i)
        p.order_gain[i] = 1.0;
    if (a.fast) {
        p.early_order_limit = 1;
        p.support_order_limit = 1;
        p.max_order = 1;
        // Sixteen blocks whatever the requested seconds: 4096 samples for blocks of 256.
        p.response_length = 16 * b;
        p.room_mode = 0;
        for (int axis = 0; axis < 3; ++axis)
            p.geometry.room_size[axis] = 1000000.0 * s;
    }
    return p;
}

bool same_params(const source_params& a, const source_params& b, const char** field)
{
#define VM3D_SAME(name)                                       \
    if (std::memcmp(&a.name, &b.name, sizeof(a.name)) != 0) { \
        *field = #name;                                       \
        return false;                                         \
    }
    VM3D_SAME(block_length)
    VM3D_SAME(early_order_limit)
    VM3D_SAME(support_order_limit)
    VM3D_SAME(max_order)
    VM3D_SAME(response_length)
    VM3D_SAME(room_mode)
    VM3D_SAME(interpolate_hrir)
    VM3D_SAME(path_jitter)
    VM3D_SAME(coordinate_mode)
    VM3D_SAME(source_directivity)
    VM3D_SAME(source_yaw)
    VM3D_SAME(distance_softening)
    VM3D_SAME(min_distance)
    VM3D_SAME(audible_range)
    VM3D_SAME(crossfade_length)
    VM3D_SAME(overlap_mode)
    VM3D_SAME(geometry.room_size)
    VM3D_SAME(geometry.source_position)
    VM3D_SAME(geometry.listener_position)
    VM3D_SAME(geometry.extra_angles)
    VM3D_SAME(geometry.listener_offset)
    VM3D_SAME(geometry.listener_orientation)
    VM3D_SAME(geometry.translation)
    VM3D_SAME(wall_reflection)
    VM3D_SAME(order_gain)
    VM3D_SAME(faces)
    VM3D_SAME(occluder)
#undef VM3D_SAME
    *field = "";
    return true;
}

}  // namespace vm3d_test
