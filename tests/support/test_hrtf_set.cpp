/*
 * Makes HRTF data sets in memory, in two stages. regular_set() produces a plain description that a
 * test may edit, and TestHrtfSet copies it into separate malloc blocks laid out as an hrtf_data,
 * adds the direction grid and head model defaults, and hands everything to the engine's clean-up
 * when destroyed.
 */
#include "tests/support/test_hrtf_set.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tests/support/head_model_defaults.h"
#include "tools/hrtf_grid.h"

namespace vm3d_test {

SetDescription regular_set(double azimuth_step, double elevation_step, int hrir_length,
                           int sample_rate, int candidates, uint32_t seed)
{
    SetDescription d;
    d.sample_rate = sample_rate;
    d.candidates = candidates;
    // A zero seed is treated as 1, so both give the same noise.
    uint32_t lcg = seed ? seed : 1;
    auto noise = [&lcg]() {
        lcg = lcg * 1664525u + 1013904223u;
        // The top 24 bits scaled to [-1, 1): 0 gives -1, 8388608 gives 0 and 16777215 gives just
        // under 1.
        return static_cast<float>((lcg >> 8) * (1.0 / 16777216.0) * 2.0 - 1.0);
    };
    // The small tolerance keeps the last ring when repeated addition lands slightly above 90; the
    // one on azimuth keeps 360 from being added as a second 0.
    for (double el = -90.0; el <= 90.0 + 1e-9; el += elevation_step) {
        const bool pole = std::fabs(std::fabs(el) - 90.0) < 1e-9;
        for (double az = 0.0; az < 360.0 - 1e-9; az += azimuth_step) {
            d.elevations.push_back(el);
            d.azimuths.push_back(az);
            std::vector<float> l(hrir_length), r(hrir_length);
            for (int t = 0; t < hrir_length; ++t) {
                // Falls from 1 at the first sample to about 0.135 halfway. Left and right take
                // turns drawing from one sequence, so the ears differ.
                const float decay = std::exp(-4.0f * t / hrir_length);
                l[t] = noise() * decay;
                r[t] = noise() * decay;
            }
            d.left.push_back(l);
            d.right.push_back(r);
            // At a pole every azimuth is the same direction, so only azimuth 0 is stored.
            if (pole)
                break;
        }
    }
    return d;
}

TestHrtfSet::TestHrtfSet(const SetDescription& description)
{
    std::memset(&set_, 0, sizeof(set_));
    const int n = static_cast<int>(description.elevations.size());
    // The first left HRIR sets the length copied for all; every other one, in both ears, must have
    // at least as many samples.
    const int length = description.left.empty() ? 0 : static_cast<int>(description.left[0].size());
    set_.owns_memory = 1;
    set_.direction_count = n;
    set_.sample_rate = description.sample_rate;
    set_.hrir_length = length;
    set_.cell_candidates = description.candidates;
    set_.elevations = static_cast<double*>(std::malloc(sizeof(double) * n));
    set_.azimuths = static_cast<double*>(std::malloc(sizeof(double) * n));
    set_.hrir_left = static_cast<float**>(std::malloc(sizeof(float*) * n));
    set_.hrir_right = static_cast<float**>(std::malloc(sizeof(float*) * n));
    for (int i = 0; i < n; ++i) {
        set_.elevations[i] = description.elevations[i];
        set_.azimuths[i] = description.azimuths[i];
        set_.hrir_left[i] = static_cast<float*>(std::malloc(sizeof(float) * length));
        set_.hrir_right[i] = static_cast<float*>(std::malloc(sizeof(float) * length));
        std::memcpy(set_.hrir_left[i], description.left[i].data(), sizeof(float) * length);
        std::memcpy(set_.hrir_right[i], description.right[i].data(), sizeof(float) * length);
    }
    const std::vector<int16_t> grid = vm3d_tools::build_direction_grid(
        description.elevations, description.azimuths, description.candidates);
    set_.direction_grid = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * grid.size()));
    std::memcpy(set_.direction_grid, grid.data(), sizeof(int16_t) * grid.size());
    set_head_model_defaults(&set_);
    set_.magic = HRTF_DATA_MAGIC;
}

TestHrtfSet::~TestHrtfSet()
{
    _luengine_cleanup_hrtf(&set_);
}

}  // namespace vm3d_test
