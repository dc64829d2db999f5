/*
 * Provides complete source_params for the two rendering modes. Both functions first call
 * fill_common(), which zeroes the whole structure and sets the shared values, and then add the
 * order limits, response length, mode and room size.
 */
#include "tests/support/test_params.h"

#include <algorithm>
#include <cstring>

namespace vm3d_test {

namespace {

void fill_common(source_params& p, int32_t block_length)
{
    // Wipes everything, so a caller must set its own fields after this call, not before.
    std::memset(&p, 0, sizeof(p));
    p.block_length = block_length;
    p.interpolate_hrir = 0;
    p.path_jitter = 1;
    p.coordinate_mode = 2;
    p.source_directivity = 0;
    p.source_yaw = 0.0;
    p.distance_softening = 0.25;
    p.min_distance = 0.5;
    p.audible_range = 1000.0;
    // The crossfade never exceeds the block: a block of 64 gives 64, one of 512 gives 128.
    p.crossfade_length = std::min<int32_t>(128, block_length);
    p.overlap_mode = 0;
    p.geometry.source_position[0] = 0.75;
    p.geometry.source_position[1] = -1.0;
    p.geometry.source_position[2] = 0.0;
    p.geometry.listener_position[0] = 0.011782948;
    p.geometry.listener_position[1] = -0.028654623;
    p.geometry.listener_position[2] = 0.004721574;
    for (auto& wall : p.wall_reflection)
        for (double& f : wall)
            f = 0.9;
    for (double& g : p.order_gain)
        g = 1.0;
    p.faces = nullptr;
    p.occluder = nullptr;
}

}  // namespace

source_params default_room_params(int32_t block_length, int32_t response_length)
{
    source_params p;
    fill_common(p, block_length);
    p.early_order_limit = 3;
    p.support_order_limit = 48;
    p.max_order = 48;
    p.response_length = response_length;
    p.room_mode = 1;
    p.geometry.room_size[0] = 8.0;
    p.geometry.room_size[1] = 5.0;
    p.geometry.room_size[2] = 3.0;
    return p;
}

source_params default_fast_params(int32_t block_length)
{
    source_params p;
    fill_common(p, block_length);
    p.early_order_limit = 1;
    p.support_order_limit = 1;
    p.max_order = 1;
    // A block of 256 gives a response of 4096 samples.
    p.response_length = 16 * block_length;
    p.room_mode = 0;
    // The wall factors of 0.9 from fill_common() stay in place; only the box size changes.
    for (double& s : p.geometry.room_size)
        s = 1000000.0;
    return p;
}

}  // namespace vm3d_test
