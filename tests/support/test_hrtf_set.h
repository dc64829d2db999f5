#ifndef VM3D_TESTS_SUPPORT_TEST_HRTF_SET_H
#define VM3D_TESTS_SUPPORT_TEST_HRTF_SET_H

#include <cstdint>
#include <vector>

#include "vellamore3d/engine.h"

namespace vm3d_test {

// Measured directions and HRIR pairs of a data set, as a test describes it.
struct SetDescription {
    std::vector<double> elevations;  // degrees
    std::vector<double> azimuths;    // degrees
    std::vector<std::vector<float>> left;
    std::vector<std::vector<float>> right;
    int sample_rate = 48000;
    int candidates = 3;  // H
};

// Directions on a regular grid (azimuth step and elevation step in degrees,
// elevations from -90 to 90), each with a distinct decaying noise HRIR pair
// of `hrir_length` samples made from `seed`.
SetDescription regular_set(double azimuth_step, double elevation_step, int hrir_length,
                           int sample_rate, int candidates, uint32_t seed = 1);

// A ready hrtf_data built in memory from a description, its arrays allocated
// as the engine allocates its own (so _luengine_cleanup_hrtf releases them);
// its grid lists each cell's nearest directions. Released on destruction.
class TestHrtfSet {
public:
    explicit TestHrtfSet(const SetDescription& description);
    ~TestHrtfSet();
    TestHrtfSet(const TestHrtfSet&) = delete;
    TestHrtfSet& operator=(const TestHrtfSet&) = delete;

    hrtf_data* get() { return &set_; }
    const hrtf_data* get() const { return &set_; }

private:
    hrtf_data set_;
};

}  // namespace vm3d_test

#endif
