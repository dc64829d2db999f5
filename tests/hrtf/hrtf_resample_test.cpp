#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/hrtf_files.h"
#include "tools/hrtf_writer.h"
#include "vellamore3d/engine.h"

namespace {

// Each direction holds a Gaussian pulse per ear (sigma 4 samples at the data
// rate): its spectrum is negligible above a quarter of the data rate, so the
// ideally resampled pulse is the same Gaussian sampled at the new rate, and
// its energy (sum of squares) scales with the rate ratio r.
constexpr double kSigma = 4.0;

double pulse(double t, double peak_at, double amplitude)
{
    const double x = (t - peak_at) / kSigma;
    return amplitude * std::exp(-0.5 * x * x);
}

struct Pulse {
    double at;
    double amplitude;
};

TEST(HrtfResample, GaussianPulsesKeepShapePeakAndEnergy)
{
    struct Case {
        int32_t output_rate;
        int32_t stored_length;
        int32_t hrir_length;
        double tolerance;  // of the peak, sample by sample
    };
    const Case cases[] = {
        {48000, 256, 279, 1e-3},
        {22050, 200, 100, 1e-3},
    };
    const Pulse left[] = {{40.0, 0.9}, {70.3, 0.5}, {121.6, -0.7}};
    const Pulse right[] = {{47.0, 0.4}, {90.8, 0.8}, {61.1, 0.25}};
    const int n = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output_rate);
        const double r = c.output_rate / 44100.0;
        std::vector<double> elevations = {0.0, 0.0, 45.0}, azimuths = {0.0, 90.0, 200.0};
        std::vector<std::vector<float>> l(n), rt(n);
        for (int d = 0; d < n; ++d) {
            for (int t = 0; t < c.stored_length; ++t) {
                l[d].push_back(static_cast<float>(pulse(t, left[d].at, left[d].amplitude)));
                rt[d].push_back(static_cast<float>(pulse(t, right[d].at, right[d].amplitude)));
            }
        }
        const vm3d_tools::HrtfBlockData data =
            vm3d_tools::quantize_hrirs(elevations, azimuths, l, rt, 44100, 2);
        vm3d_test::LoadedSet set;
        ASSERT_EQ(set.load(vm3d_tools::write_hrtf_image({data}), c.output_rate, 1), 0);
        ASSERT_EQ(set->hrir_length, c.hrir_length);
        ASSERT_EQ(set->sample_rate, c.output_rate);

        for (int d = 0; d < n; ++d) {
            for (int ear = 0; ear < 2; ++ear) {
                SCOPED_TRACE(d * 2 + ear);
                const Pulse p = ear == 0 ? left[d] : right[d];
                const float* y = ear == 0 ? set->hrir_left[d] : set->hrir_right[d];
                const std::vector<float>& x = ear == 0 ? l[d] : rt[d];
                double in_energy = 0.0, out_energy = 0.0;
                for (float v : x)
                    in_energy += double(v) * v;
                int peak = 0;
                for (int k = 0; k < c.hrir_length; ++k) {
                    out_energy += double(y[k]) * y[k];
                    if (std::fabs(y[k]) > std::fabs(y[peak]))
                        peak = k;
                }
                EXPECT_NEAR(out_energy / in_energy, r, 0.005 * r);
                // Every direction starts within half an output sample of
                // its place, so its peak lies within a sample of p * r.
                EXPECT_NEAR(peak, p.at * r, 1.0);
                // Direction 0 starts exactly at output sample 0: output k is
                // the pulse at input time k / r.
                if (d == 0) {
                    double worst = 0.0;
                    for (int k = 0; k < c.hrir_length; ++k)
                        worst = std::max(worst, std::fabs(y[k] - pulse(k / r, p.at, p.amplitude)));
                    EXPECT_LT(worst, c.tolerance * std::fabs(p.amplitude));
                }
            }
        }
    }
}

}  // namespace
