/*
 * Fills six fields of a data set the caller owns with fixed numbers; the pointer must not be null.
 */
#include "tests/support/head_model_defaults.h"

namespace vm3d_test {

void set_head_model_defaults(hrtf_data* set)
{
    set->head_radius = 0.0875;
    set->torso_radius = 0.23;
    set->neck_gap = 0.05;
    set->shadow_alpha_min = 0.1;
    set->shadow_theta_min = 2.617993877991494;  // 150 degrees
    set->torso_reflection_weight = 0.3;
}

}  // namespace vm3d_test
