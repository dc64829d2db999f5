#include "engine/hrtf/head_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "tests/support/head_model_defaults.h"

namespace {

// The head model's defaults with the rate and head radius of a case (the
// model reads only these two and the shadow constants).
hrtf_data head_set(int32_t sample_rate, double head_radius)
{
    hrtf_data set;
    std::memset(&set, 0, sizeof(set));
    vm3d_test::set_head_model_defaults(&set);
    set.sample_rate = sample_rate;
    set.head_radius = head_radius;
    return set;
}

// Expected values below are worked out by hand for fs = 48000 and a head
// radius of 0.0875: 45 / 48000 = 0.0009375 s, 0.0875 / 343 = 0.000255102 s.
TEST(HeadModel, DelayFacingAndShadowedSides)
{
    const hrtf_data set = head_set(48000, 0.0875);
    struct Case {
        double angle;
        double expected;
    } cases[] = {
        {0.0, 0.0006823979591836734},          // facing the ear: 45/fs - r/c
        {-M_PI / 3.0, 0.0008099489795918367},  // |angle| < pi/2: 45/fs - r cos(angle)/c
        {M_PI / 2.0, 0.0009375},               // on the boundary: shadowed rule, no head term
        {M_PI, 0.0013382133486721675},         // behind: 45/fs + r (pi/2)/c
        {-M_PI, 0.0013382133486721675},        // the absolute angle counts
    };
    for (const Case& c : cases)
        EXPECT_NEAR(head_delay(&set, c.angle, 0.0875), c.expected, 1e-15) << c.angle;

    // the radius argument, not the set's head radius, is used
    EXPECT_NEAR(head_delay(&set, 0.0, 0.0), 0.0009375, 1e-15);
}

TEST(HeadModel, TorsoModelMeasuresTheAngleToEachEar)
{
    const hrtf_data set = head_set(48000, 0.0875);
    struct Case {
        double direction[3];
        double left;
        double right;
    } cases[] = {
        {{0.0, 0.0, 1.0}, 0.0009375, 0.0009375},                           // ahead
        {{0.0, 0.0, -1.0}, 0.0009375, 0.0009375},                          // behind
        {{0.0, 1.0, 0.0}, 0.0009375, 0.0009375},                           // above
        {{1.0, 0.0, 0.0}, 0.0013382133486721675, 0.0006823979591836734},   // right
        {{-1.0, 0.0, 0.0}, 0.0006823979591836734, 0.0013382133486721675},  // left
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(head_torso_model(&set, c.direction, 0), c.left, 1e-15);
        EXPECT_NEAR(head_torso_model(&set, c.direction, 1), c.right, 1e-15);
        // every ear number other than 0 is the right ear
        EXPECT_EQ(head_torso_model(&set, c.direction, 7), head_torso_model(&set, c.direction, 1));
    }
}

TEST(HeadModel, ShadowResponse)
{
    const hrtf_data set = head_set(48000, 0.0875);
    struct Case {
        double frequency;
        double angle;
        double expected;
    } cases[] = {
        {0.0, 1.0, 1.0},                                // unity at 0 Hz
        {1000.0, 0.0, 1.3378378378378377},              // alpha 2: (2 qf + 1)/(qf + 1)
        {4000.0, M_PI / 2.0, 0.8365327888213423},       // alpha 1.05 + 0.95 cos(0.6 pi)
        {1e6, 2.617993877991494, 0.10176054932332636},  // at theta_min: tends to alpha_min
    };
    for (const Case& c : cases)
        EXPECT_NEAR(head_shadow_response(&set, c.frequency, c.angle, 0.0875), c.expected, 1e-12)
            << c.frequency << " " << c.angle;
}

TEST(HeadModel, TorsoReflectionAngle)
{
    // k = 2: phi_max = pi/6, psi = acos(1/2) = pi/3
    struct Case {
        double ratio;
        double angle;
        double expected;
    } cases[] = {
        {2.0, -M_PI / 6.0, M_PI / 4.0},  // below the plane: pi/6 + (1 - 1/2) pi/6
        {2.0, 0.0, M_PI / 6.0},
        {2.0, M_PI / 4.0, M_PI / 12.0},  // above: pi/6 (1 - 1/2)
        {2.0, M_PI / 2.0, 0.0},
        // k = 3: phi_max = pi/5, psi = acos(1/3) = 1.2309594
        {3.0, 0.5, 0.42831853071795856},  // pi/5 (1 - 1/pi)
        {3.0, -0.5, 0.8731035651119816},  // pi/5 + 0.5 (1 - (pi/5)/psi)
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        const double result = torso_reflection_angle(c.ratio, c.angle);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_NEAR(result, c.expected, 1e-14) << c.ratio << " " << c.angle;
    }
}

TEST(HeadModel, TorsoReflectionAngleOutOfRangeReportsAndGivesZero)
{
    const double angles[] = {-M_PI / 3.0 - 0.01, M_PI / 2.0 + 0.01, -3.0,
                             std::numeric_limits<double>::quiet_NaN()};
    for (double angle : angles) {
        testing::internal::CaptureStdout();
        const double result = torso_reflection_angle(2.0, angle);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "*** luengine: internal error SA00\n")
            << angle;
        EXPECT_EQ(result, 0.0);
    }
}

}  // namespace
