#include "engine/room/band_shaping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "tests/support/direct_convolution.h"
#include "tests/support/room_fixture.h"

namespace {

// Gain from the distance d at which the ray from the source at `angle`
// (0 = facing direction -y) leaves the ellipse x^2/a^2 + (y-c)^2/e^2 = 1,
// found from the quadratic in d itself.
double ellipse_gain(double angle_deg, double s)
{
    const double a = 1.0 - 0.8 * s, e = 1.0 - 0.5 * s, c = -0.5 * s;
    const double th = angle_deg * M_PI / 180.0;
    const double ux = std::sin(th), uy = -std::cos(th);
    const double qa = ux * ux / (a * a) + uy * uy / (e * e);
    const double qb = -2.0 * c * uy / (e * e);
    const double qc = c * c / (e * e) - 1.0;
    const double d = (-qb + std::sqrt(qb * qb - 4.0 * qa * qc)) / (2.0 * qa);
    return std::pow(10.0, 36.0 * (d - 1.0) / 20.0);
}

}  // namespace

TEST(BandPosition, LogarithmicBetweenTheBounds)
{
    struct Case {
        int band;
        double expected;
    };
    const Case cases[] = {{0, 0.0},       {1, 0.122828}, {24, 0.886988},
                          {38, 0.997482}, {39, 1.0},     {47, 1.0}};
    for (const Case& c : cases)
        EXPECT_NEAR(band_position(c.band), c.expected, 5e-7) << "band " << c.band;
    for (int b = 1; b <= 38; ++b)
        EXPECT_NEAR(band_position(b), std::log(80.0 * b / 48.0) / std::log(64.0), 1e-12);
}

TEST(SourceDirectivity, TableValues)
{
    struct Case {
        double angle, position, expected;
    };
    const Case cases[] = {
        {0.0, 0.5, 1.0},
        {45.0, 0.5, 0.398015},
        {90.0, 0.5, 0.165285},
        {135.0, 0.5, 0.126824},
        {180.0, 0.5, 0.125893},
        {0.0, 1.0, 1.0},
        {45.0, 1.0, 0.035573},
        {90.0, 1.0, 0.015849},
        {135.0, 1.0, 0.015849},
        {180.0, 1.0, 0.015849},
        {60.0, 0.0, 1.0},
        {180.0, 0.0, 1.0},
        // the wrap: every one of these names 90 degrees
        {270.0, 0.5, 0.165285},
        {-90.0, 0.5, 0.165285},
        {450.0, 0.5, 0.165285},
        {-630.0, 0.5, 0.165285},
        {360.0 * 1e6 + 90.0, 0.5, 0.165285},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(source_directivity_gain(c.angle, c.position), c.expected, 5e-7)
            << "angle " << c.angle << " position " << c.position;
    EXPECT_DOUBLE_EQ(source_directivity_gain(180.0, 0.5), std::pow(10.0, -0.9));
    EXPECT_DOUBLE_EQ(source_directivity_gain(180.0, 1.0), std::pow(10.0, -1.8));
}

TEST(SourceDirectivity, MatchesTheEllipseGeometry)
{
    for (double s = 0.0; s <= 1.0; s += 0.125)
        for (double angle = 1.0; angle < 180.0; angle += 7.0)
            EXPECT_NEAR(source_directivity_gain(angle, s), ellipse_gain(angle, s), 1e-12)
                << "angle " << angle << " position " << s;
}

TEST(SourceDirectivity, HugeAndNonFiniteAnglesTerminate)
{
    const double gain = source_directivity_gain(1e300, 0.5);
    EXPECT_GE(gain, 0.125893 - 1e-6);
    EXPECT_LE(gain, 1.0);
    EXPECT_EQ(source_directivity_gain(INFINITY, 0.5), 1.0);
    EXPECT_EQ(source_directivity_gain(-INFINITY, 1.0), 1.0);
    EXPECT_EQ(source_directivity_gain(NAN, 1.0), 1.0);
}

TEST(SourceDirectivity, NegativeDiscriminantReportsAndGivesOne)
{
    // band position 3 lies beyond the model: at 45 degrees the ray misses the ellipse
    testing::internal::CaptureStdout();
    const double gain = source_directivity_gain(45.0, 3.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "*** luengine: internal error DS00\n");
    EXPECT_EQ(gain, 1.0);
}

class BandGains : public testing::Test {
protected:
    static constexpr int kLength = 171;
    BandGains() : area_(64, kLength, 1)
    {
        for (int i = 0; i < kLength; ++i) {
            left_.push_back(std::sin(0.37 * i) * std::exp(-0.02 * i));
            right_.push_back((i % 7) * 0.1f - 0.3f);
        }
    }
    void load()
    {
        std::copy(left_.begin(), left_.end(), area_.get()->hrir_left);
        std::copy(right_.begin(), right_.end(), area_.get()->hrir_right);
    }
    vm3d_test::HandWorkArea area_;
    std::vector<float> left_, right_;
};

TEST_F(BandGains, EqualGainsScaleWithoutDelay)
{
    double gains[48];
    for (double& g : gains)
        g = 0.37;
    load();
    apply_band_gains(area_.get(), kLength, gains);
    for (int i = 0; i < kLength; ++i) {
        EXPECT_EQ(area_.get()->hrir_left[i], static_cast<float>(left_[i] * 0.37));
        EXPECT_EQ(area_.get()->hrir_right[i], static_cast<float>(right_[i] * 0.37));
    }
}

// The taps are a cosine series over bands 0 to 47 without the half weight of
// band 0: at the band frequencies b/96 (b = 1 to 47) their response is g_b
// times the linear phase of a 48-sample delay, at zero frequency it is 2 g_0.
// The remaining error is the f32 rounding of the table and the sums (~1e-6).
TEST_F(BandGains, FilterResponseAtTheBandFrequencies)
{
    double gains[48];
    for (int b = 0; b < 48; ++b)
        gains[b] = 0.2 + 0.7 * std::fabs(std::sin(0.9 * b));
    load();
    apply_band_gains(area_.get(), kLength, gains);
    const float* taps = area_.get()->band_filter;
    for (int j = 0; j < 96; ++j) {
        double f = 0.0;
        for (int b = 0; b < 48; ++b)
            f += gains[b] * std::cos(M_PI * std::abs(j - 48) * b / 48.0) / 48.0;
        EXPECT_NEAR(taps[j], f, 2e-6) << "tap " << j;
        // and exactly the f32 multiply-adds over the table in ascending band order
        const int k = (j + 48) % 96;
        float sum = 0.0f;
        for (int b = 0; b < 48; ++b)
            sum += static_cast<float>(gains[b]) * area_.get()->band_basis[48 * k + b];
        EXPECT_EQ(taps[j], sum) << "tap " << j;
    }
    for (int b = 0; b < 48; ++b) {
        std::complex<double> h = 0.0;
        for (int j = 0; j < 96; ++j)
            h += static_cast<double>(taps[j]) * std::polar(1.0, -M_PI * b * j / 48.0);
        const std::complex<double> delayed = h * std::polar(1.0, M_PI * b * 48 / 48.0);
        const double expected = b == 0 ? 2.0 * gains[0] : gains[b];
        EXPECT_NEAR(delayed.real(), expected, 1e-5) << "band " << b;
        EXPECT_NEAR(delayed.imag(), 0.0, 1e-5) << "band " << b;
    }
}

TEST_F(BandGains, FilterIsTheCausalConvolutionCutToLength)
{
    double gains[48];
    for (int b = 0; b < 48; ++b)
        gains[b] = 1.0;
    gains[17] = 0.5;  // a single differing band switches to the filter
    // lengths below, at and past the 96 taps, with and without a partial last block
    for (int length : {1, 40, 95, 96, 111, 150, kLength}) {
        SCOPED_TRACE(length);
        load();
        apply_band_gains(area_.get(), length, gains);
        const std::vector<float> taps(area_.get()->band_filter, area_.get()->band_filter + 96);
        const std::vector<float> left_in(left_.begin(), left_.begin() + length);
        const std::vector<float> right_in(right_.begin(), right_.begin() + length);
        const std::vector<double> left = vm3d_test::direct_convolution(left_in, taps);
        const std::vector<double> right = vm3d_test::direct_convolution(right_in, taps);
        for (int i = 0; i < length; ++i) {
            EXPECT_NEAR(area_.get()->hrir_left[i], left[i], 2e-6) << i;
            EXPECT_NEAR(area_.get()->hrir_right[i], right[i], 2e-6) << i;
            // and exactly the f32 sum in ascending tap order
            float sum = 0.0f;
            for (int m = 0; m <= std::min(95, i); ++m)
                sum += left_[i - m] * taps[m];
            EXPECT_EQ(area_.get()->hrir_left[i], sum) << i;
        }
        // samples past the length are left alone
        for (int i = length; i < kLength; ++i)
            ASSERT_EQ(area_.get()->hrir_left[i], left_[i]) << i;
    }

    // a unit impulse comes out as the taps themselves: centre 48 samples later
    std::vector<float> impulse(kLength, 0.0f);
    impulse[0] = 1.0f;
    std::copy(impulse.begin(), impulse.end(), area_.get()->hrir_left);
    apply_band_gains(area_.get(), kLength, gains);
    const float* taps = area_.get()->band_filter;
    int peak = 0;
    for (int i = 0; i < kLength; ++i) {
        EXPECT_EQ(area_.get()->hrir_left[i], i < 96 ? taps[i] : 0.0f) << i;
        if (std::fabs(area_.get()->hrir_left[i]) > std::fabs(area_.get()->hrir_left[peak]))
            peak = i;
    }
    EXPECT_EQ(peak, 48);
}
