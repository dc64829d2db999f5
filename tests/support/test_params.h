#ifndef VM3D_TESTS_SUPPORT_TEST_PARAMS_H
#define VM3D_TESTS_SUPPORT_TEST_PARAMS_H

#include <cstdint>

#include "vellamore3d/engine.h"

namespace vm3d_test {

// Valid room-mode settings for block length B and response length L (a
// multiple of B): a box room of 8 x 5 x 3 (engine frame x, y, z), the source
// at (0.75, -1, 0), the listener at the fixed listener offset near the
// centre, every wall factor 0.9, every order gain 1, max_order 48, early
// order limit 3, support order limit 48, crossfade min(128, B), distances
// 0.5 to 1000, coordinate mode 2, path jitter on, no faces, no occluder.
source_params default_room_params(int32_t block_length, int32_t response_length);

// Valid fast-mode settings for block length B, as the host fills them: order
// limits and max_order 1, L = 16 B, a box of 10^6 per axis, the source at
// (0.75, -1, 0) relative to the head, crossfade min(128, B).
source_params default_fast_params(int32_t block_length);

}  // namespace vm3d_test

#endif
