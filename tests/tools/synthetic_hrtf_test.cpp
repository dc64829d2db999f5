#include "tools/synthetic_hrtf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

int find_direction(const vm3d_tools::SyntheticHrtf& set, double el, double az)
{
    for (size_t i = 0; i < set.elevations.size(); ++i)
        if (set.elevations[i] == el && set.azimuths[i] == az)
            return static_cast<int>(i);
    return -1;
}

// Lag (samples) by which b trails a, from the peak of their cross-correlation.
int correlation_lag(const std::vector<float>& a, const std::vector<float>& b)
{
    const int n = static_cast<int>(a.size());
    int best = 0;
    double best_value = -1e300;
    for (int lag = -n + 1; lag < n; ++lag) {
        double sum = 0.0;
        for (int t = 0; t < n; ++t)
            if (t + lag >= 0 && t + lag < n)
                sum += double(a[t]) * b[t + lag];
        if (sum > best_value) {
            best_value = sum;
            best = lag;
        }
    }
    return best;
}

double high_band_energy(const std::vector<float>& h)
{
    double e = 0.0;
    for (size_t t = 1; t < h.size(); ++t)
        e += (double(h[t]) - h[t - 1]) * (double(h[t]) - h[t - 1]);
    return e;
}

TEST(SyntheticHrtf, RegularGridWithEachPoleOnce)
{
    vm3d_tools::SyntheticHrtfOptions o;
    o.azimuth_step = 30.0;
    o.elevation_step = 45.0;
    o.hrir_length = 64;
    const vm3d_tools::SyntheticHrtf set = vm3d_tools::synthetic_hrtf(o);
    // Elevations -90, -45, 0, 45, 90: three rings of 12 and two poles.
    ASSERT_EQ(set.elevations.size(), 38u);
    EXPECT_EQ(set.left.size(), 38u);
    EXPECT_EQ(set.right.size(), 38u);
    EXPECT_EQ(set.left[0].size(), 64u);
    EXPECT_EQ(find_direction(set, -90.0, 0.0), 0);
    EXPECT_EQ(find_direction(set, 45.0, 330.0), 36);
    EXPECT_EQ(find_direction(set, 90.0, 0.0), 37);
}

// Woodworth: the far ear trails the near one by (a / c) (theta + sin theta),
// theta the lateral angle; straight to the side (a / c) (pi / 2 + 1).
TEST(SyntheticHrtf, DelaysFollowTheSphericalHead)
{
    const double a = 0.0875, c = 343.0;
    EXPECT_NEAR(vm3d_tools::spherical_head_delay(0, 90, +1, a, c), -a / c, 1e-12);
    EXPECT_NEAR(vm3d_tools::spherical_head_delay(0, 90, -1, a, c), a / c * kPi / 2, 1e-12);
    for (double lateral : {10.0, 30.0, 60.0, 90.0}) {
        const double theta = lateral / 180.0 * kPi;
        const double itd = vm3d_tools::spherical_head_delay(0, lateral, -1, a, c) -
                           vm3d_tools::spherical_head_delay(0, lateral, +1, a, c);
        EXPECT_NEAR(itd, a / c * (theta + std::sin(theta)), 1e-12) << lateral;
    }
    EXPECT_EQ(vm3d_tools::spherical_head_delay(0, 0, -1, a, c),
              vm3d_tools::spherical_head_delay(0, 0, +1, a, c));
}

TEST(SyntheticHrtf, HrirsShowDelayShadowAndSymmetry)
{
    vm3d_tools::SyntheticHrtfOptions o;
    o.azimuth_step = 90.0;
    o.elevation_step = 90.0;
    o.sample_rate = 48000;
    o.hrir_length = 256;
    const vm3d_tools::SyntheticHrtf set = vm3d_tools::synthetic_hrtf(o);
    const int front = find_direction(set, 0, 0), right = find_direction(set, 0, 90),
              left = find_direction(set, 0, 270);
    ASSERT_GE(front, 0);
    ASSERT_GE(right, 0);
    ASSERT_GE(left, 0);
    EXPECT_EQ(set.left[front], set.right[front]);
    for (int t = 0; t < o.hrir_length; ++t)
        ASSERT_NEAR(set.right[right][t], set.left[left][t], 1e-6f) << t;

    // Source on the right: the left ear trails by the Woodworth delay...
    const double itd = o.head_radius / o.speed_of_sound * (kPi / 2 + 1) * o.sample_rate;
    EXPECT_NEAR(correlation_lag(set.right[right], set.left[right]), itd, 1.5);
    // ...and hears far fewer highs.
    EXPECT_GT(high_band_energy(set.right[right]), 4.0 * high_band_energy(set.left[right]));
    // The shadow filter passes DC unchanged: each HRIR sums to one.
    for (const auto& h : {set.left[right], set.right[right], set.left[front]})
        EXPECT_NEAR(std::accumulate(h.begin(), h.end(), 0.0), 1.0, 0.02);
}

}  // namespace
