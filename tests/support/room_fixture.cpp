/*
 * Builds inputs for room acoustics tests: a filled work_area, settings for a plain box room, and
 * data sets whose HRIRs are the same in every direction. HandWorkArea owns the buffers and the
 * work area points into them, so the object must outlive any use of get(). Construction ends with
 * clear_for_render(), which a test calls again before another render.
 */
#include "tests/support/room_fixture.h"

#include <cmath>
#include <cstring>

#include "engine/hrtf/random_generator.h"

namespace vm3d_test {

HandWorkArea::HandWorkArea(int32_t response_length, int32_t hrir_length, int32_t max_order,
                           uint32_t seed)
    : length_(response_length),
      response_left_(response_length),
      response_right_(response_length),
      hrir_left_(hrir_length),
      hrir_right_(hrir_length),
      scratch_(hrir_length),
      band_filter_(96),
      band_basis_(96 * 48)
{
    std::memset(&work_, 0, sizeof(work_));
    std::memset(&geometry_, 0, sizeof(geometry_));
    // One bit per cell of a cube reaching max_order either way on each axis. With max_order 3,
    // side is 7 and 343 / 8 + 1 gives 43 bytes, or 344 bits for 343 cells; the + 1 covers the
    // remainder.
    const int32_t side = 2 * max_order + 1;
    visited_.assign(side * side * side / 8 + 1, 0);
    for (int k = 0; k < 96; ++k) {
        for (int b = 0; b < 48; ++b) {
            const float angle = static_cast<float>(static_cast<double>(static_cast<float>(k * b)) *
                                                   3.141592653589793 / 48.0);
            // Row k holds cos(pi k b / 48) / 48, so row 0 is 1/48 throughout and row 48 alternates
            // between 1/48 and -1/48.
            band_basis_[48 * k + b] = std::cos(angle) / 48.0f;
        }
    }
    work_.magic = WORK_AREA_MAGIC;
    work_.room_mode = 1;
    work_.response_length = response_length;
    work_.max_order = max_order;
    work_.coordinate_mode = 2;
    work_.bitmap_bytes = static_cast<int32_t>(visited_.size());
    work_.random_seed = seed;
    work_.response_left = response_left_.data();
    work_.response_right = response_right_.data();
    work_.hrir_left = hrir_left_.data();
    work_.hrir_right = hrir_right_.data();
    work_.filter_scratch = scratch_.data();
    work_.band_filter = band_filter_.data();
    work_.band_basis = band_basis_.data();
    work_.visited = visited_.data();
    work_.current_geometry = &geometry_;
    clear_for_render();
}

// Leaves the generator's state and the HRIRs alone, so clearing does not restart the random
// sequence.
void HandWorkArea::clear_for_render()
{
    std::fill(response_left_.begin(), response_left_.end(), 0.0f);
    std::fill(response_right_.begin(), response_right_.end(), 0.0f);
    std::fill(visited_.begin(), visited_.end(), 0);
    work_.response_extent = 0;
    work_.direct_distance = -1.0;
}

source_params box_room_params(int32_t response_length, const double room[3], const double source[3],
                              const double listener[3], int32_t early_order_limit,
                              int32_t support_order_limit, int32_t max_order)
{
    source_params p;
    // The zeroes left here switch off jitter, directivity and softening, and leave faces and
    // occluder null.
    std::memset(&p, 0, sizeof(p));
    p.block_length = 256;
    p.early_order_limit = early_order_limit;
    p.support_order_limit = support_order_limit;
    p.max_order = max_order;
    p.response_length = response_length;
    p.room_mode = 1;
    p.coordinate_mode = 2;
    p.min_distance = 0.1;
    p.audible_range = 1000.0;
    p.crossfade_length = 128;
    for (int i = 0; i < 3; ++i) {
        p.geometry.room_size[i] = room[i];
        p.geometry.source_position[i] = source[i];
        p.geometry.listener_position[i] = listener[i];
    }
    for (int w = 0; w < 6; ++w)
        for (int b = 0; b < 48; ++b)
            p.wall_reflection[w][b] = 1.0;
    for (int o = 0; o < 128; ++o)
        p.order_gain[o] = 1.0;
    return p;
}

SetDescription uniform_set(const std::vector<float>& left, const std::vector<float>& right,
                           int32_t sample_rate)
{
    // Gives 266 directions (11 rings of 24 and two poles), whose noise is then overwritten. Both
    // ears need the same length, since TestHrtfSet takes it from the left one.
    SetDescription d = regular_set(15.0, 15.0, static_cast<int>(left.size()), sample_rate, 3);
    for (auto& h : d.left)
        h = left;
    for (auto& h : d.right)
        h = right;
    return d;
}

SetDescription impulse_set(int32_t hrir_length, int32_t sample_rate)
{
    std::vector<float> impulse(hrir_length, 0.0f);
    impulse[0] = 1.0f;
    return uniform_set(impulse, impulse, sample_rate);
}

int draws_since_restart(const work_area* w, int limit)
{
    random_generator g;
    g.state = static_cast<int32_t>(w->random_seed);
    random_next(&g.last_output, &g.state, g.table, 1);
    for (int n = 0; n < limit; ++n) {
        // Tested before drawing, so a generator that has only been restarted gives 0 and the
        // counts tried run from 0 to limit - 1.
        if (g.state == w->state && g.last_output == w->last_output)
            return n;
        random_next(&g.last_output, &g.state, g.table, 0);
    }
    return -1;
}

}  // namespace vm3d_test
