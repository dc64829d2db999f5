#ifndef VM3D_TOOLS_SYNTHETIC_HRTF_H
#define VM3D_TOOLS_SYNTHETIC_HRTF_H

// A synthetic HRTF set from a rigid spherical head: each ear hears a plane
// wave delayed by the path around the sphere (Woodworth) and shaped by a
// one-pole one-zero head-shadow filter (Brown and Duda) that lifts the highs
// on the lit side and dulls them in the shadow.

#include <vector>

namespace vm3d_tools {

struct SyntheticHrtfOptions {
    int sample_rate = 48000;
    int hrir_length = 256;
    double azimuth_step = 15.0;    // degrees, azimuths 0 to 360 - step
    double elevation_step = 15.0;  // degrees, from elevation_low up to elevation_high
    double elevation_low = -90.0;  // a ring at either pole is one direction
    double elevation_high = 90.0;
    double head_radius = 0.0875;    // metres
    double speed_of_sound = 343.0;  // metres per second
};

struct SyntheticHrtf {
    int sample_rate = 0;
    std::vector<double> elevations;  // degrees
    std::vector<double> azimuths;    // degrees
    std::vector<std::vector<float>> left;
    std::vector<std::vector<float>> right;
};

// Arrival time of a plane wave from (elevation, azimuth) at the ear, in
// seconds relative to the head centre (negative on the lit side). `ear_sign`
// is +1 for the right ear (azimuth 90), -1 for the left.
double spherical_head_delay(double elevation_deg, double azimuth_deg, int ear_sign,
                            double head_radius, double speed_of_sound);

// The delay of the first sample of every HRIR: every arrival lies at least a
// few samples after it.
double synthetic_base_delay(const SyntheticHrtfOptions& options);

SyntheticHrtf synthetic_hrtf(const SyntheticHrtfOptions& options);

}  // namespace vm3d_tools

#endif
