#ifndef VM3D_TESTS_SUPPORT_HEAD_MODEL_DEFAULTS_H
#define VM3D_TESTS_SUPPORT_HEAD_MODEL_DEFAULTS_H

#include "vellamore3d/engine.h"

namespace vm3d_test {

// Writes the six head-and-torso values of a data set: a typical listener
// (head radius 0.0875 m, torso radius 0.23 m, neck gap 0.05 m) and the head
// model's fixed constants as the listener writes them (shadow floor 0.1 at
// 150 degrees, torso reflection weight 0.3). Nothing else is touched.
void set_head_model_defaults(hrtf_data* set);

}  // namespace vm3d_test

#endif
