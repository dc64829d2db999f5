#ifndef VM3D_TESTS_SUPPORT_ROOM_FIXTURE_H
#define VM3D_TESTS_SUPPORT_ROOM_FIXTURE_H

#include <cstdint>
#include <vector>

#include "tests/support/test_hrtf_set.h"
#include "vellamore3d/engine.h"

namespace vm3d_test {

// A room-mode work_area assembled by hand for the room acoustics alone: the
// response, HRIR pair, band filter and its table, the visited bitmap and the
// current geometry, without FFT plans or frames.
class HandWorkArea {
public:
    HandWorkArea(int32_t response_length, int32_t hrir_length, int32_t max_order,
                 uint32_t seed = 12345);
    HandWorkArea(const HandWorkArea&) = delete;
    HandWorkArea& operator=(const HandWorkArea&) = delete;

    work_area* get() { return &work_; }
    geometry_block& geometry() { return geometry_; }

    // What the block renderer does before every render: clear both
    // responses and the bitmap, extent 0, direct distance -1.
    void clear_for_render();

    // Sample n of the left / right room impulse response (read forward).
    float left(int32_t n) const { return response_left_[length_ - 1 - n]; }
    float right(int32_t n) const { return response_right_[length_ - 1 - n]; }
    int32_t length() const { return length_; }

private:
    work_area work_;
    geometry_block geometry_;
    int32_t length_;
    std::vector<float> response_left_, response_right_, hrir_left_, hrir_right_, scratch_,
        band_filter_, band_basis_;
    std::vector<uint8_t> visited_;
};

// Room-mode settings for a box room centred at the origin: all walls and
// order gains 1, no jitter, no directivity, coordinate mode 2, minimum
// distance 0.1 and no softening.
source_params box_room_params(int32_t response_length, const double room[3], const double source[3],
                              const double listener[3], int32_t early_order_limit,
                              int32_t support_order_limit, int32_t max_order);

// Directions every 15 degrees (H = 3), every direction with the same pair,
// so any chosen direction yields that pair.
SetDescription uniform_set(const std::vector<float>& left, const std::vector<float>& right,
                           int32_t sample_rate);

// uniform_set with a unit impulse at sample 0 in both ears.
SetDescription impulse_set(int32_t hrir_length, int32_t sample_rate);

// Number of drawing calls the work area's generator has made since its
// restart from random_seed (-1 beyond `limit`).
int draws_since_restart(const work_area* w, int limit = 100000);

}  // namespace vm3d_test

#endif
