#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vellamore3d/engine.h"

namespace {

std::vector<float> noise(int n)
{
    std::vector<float> x(n);
    uint32_t lcg = 7;
    for (float& v : x) {
        lcg = lcg * 1664525u + 1013904223u;
        v = static_cast<float>((lcg >> 8) * (1.0 / 16777216.0) - 0.5);
    }
    return x;
}

}  // namespace

TEST(LowpassDecay, UntouchedOutsideItsDomain)
{
    struct Case {
        const char* name;
        int32_t n, length, shape;
    };
    const Case cases[] = {
        {"shape 0", 64, 10, 0},
        {"shape 5", 64, 10, 5},
        {"shape -1", 64, 10, -1},
        {"n 0", 0, 10, 1},
        {"n -3", -3, 10, 2},
        {"length 0", 64, 0, 1},
        {"length 0, shape 3", 64, 0, 3},
        {"length -5", 64, -5, 4},
    };
    const std::vector<float> original = noise(64);
    for (const Case& c : cases) {
        std::vector<float> x = original;
        lowpass_decay(x.data(), c.n, c.length, c.shape);
        EXPECT_EQ(x, original) << c.name;
    }
    lowpass_decay(nullptr, 64, 10, 1);
}

TEST(LowpassDecay, CutOffOfEachShape)
{
    // After silence, an impulse v at sample i comes out as v c / (1 + c)
    // with c = tan(pi s_i): s_i from the shapes' formulas worked by hand.
    const double e = std::exp(1.0);
    struct Case {
        int32_t shape, length, i;
        double s;
    };
    const Case cases[] = {
        {1, 50, 0, 0.5},  // every shape passes sample 0 unchanged
        {2, 50, 0, 0.5},
        {3, 50, 0, 0.5},
        {4, 50, 0, 0.5},
        {1, 50, 50, 0.5 / e},                    // i = D
        {1, 50, 100, std::exp(-1.0) * 0.5 / e},  // i = 2 D
        {2, 50, 50, 0.5 / e},
        {2, 50, 100, std::exp(-3.0) * 0.5 / e},
        {3, 50, 50, 0.25},  // D = 2 length
        {3, 50, 100, 0.0},
        {3, 50, 140, 0.0},
        {4, 50, 50, std::log2(1.5) / 2.0},
        {4, 50, 100, 0.0},  // log 1
        {4, 50, 150, 0.0},  // log of a negative number
    };
    for (const Case& c : cases) {
        std::vector<float> x(c.i + 1, 0.0f);
        x[c.i] = 0.75f;
        lowpass_decay(x.data(), static_cast<int32_t>(x.size()), c.length, c.shape);
        const double t = std::tan(M_PI * c.s);
        const double expected = c.s >= 0.5 ? 0.75 : 0.75 * t / (1.0 + t);
        EXPECT_NEAR(x[c.i], expected, 1e-6) << "shape " << c.shape << " i " << c.i;
    }
}

TEST(LowpassDecay, LinearShapeHoldsItsLastValue)
{
    std::vector<float> x = noise(400);
    const std::vector<float> input = x;
    lowpass_decay(x.data(), 400, 100, 3);
    EXPECT_NEAR(x[0], input[0], 1e-6);
    // a quarter of the sampling rate at i = 100: c = 1, the mean of two inputs
    EXPECT_NEAR(x[100], 0.5 * (input[99] + input[100]), 1e-6);
    for (int i = 200; i < 400; ++i)
        ASSERT_EQ(x[i], x[199]) << i;
}

TEST(LowpassDecay, ConstantInputComesOutUnchanged)
{
    for (int32_t shape = 1; shape <= 4; ++shape) {
        std::vector<float> x(500, -0.625f);
        lowpass_decay(x.data(), 500, 60, shape);
        for (int i = 0; i < 500; ++i)
            ASSERT_NEAR(x[i], -0.625f, 1e-6) << "shape " << shape << " i " << i;
    }
}
