#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "host/lu_source.h"
#include "host/pose_mapping.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kO[3] = {0.011782948, -0.028654623, 0.004721574};

// A source that is never prepared (engine type 0): the pose mapping writes
// its settings all the same.
std::unique_ptr<luSource> make_source(bool fast, double scale = 1.0, double min_d = 1.0,
                                      double max_d = 10.0)
{
    return std::make_unique<luSource>(5.0, 3.0, 5.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, min_d, max_d,
                                      0.1, 3, nullptr, nullptr, 256, scale, 0, fast ? 1 : 0, 0);
}

void expect_near3(const double* got, const double* want, double tolerance = 1e-12)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << "axis " << i;
}

TEST(PoseMapping, WorldPointsIntoTheEngineFrame)
{
    struct Case {
        double origin[3];
        double scale;
        double want[3];
    };
    const Case cases[] = {
        {{0, 0, 0}, 1.0, {1, -3, -2}},
        {{10, 20, 30}, 1.0, {-9, 27, 18}},
        {{0, 0, 0}, 0.01, {0.01, -0.03, -0.02}},
        {{10, 20, 30}, 0.01, {-0.09, 0.27, 0.18}},
    };
    for (const Case& c : cases) {
        double out[3];
        WorldToEngineFrame(c.origin, 1.0, 2.0, 3.0, c.scale, out);
        expect_near3(out, c.want, 1e-15);
    }
}

TEST(PoseMapping, QuaternionsIntoAngles)
{
    const double h = std::cos(kPi / 4.0);
    struct Case {
        double q[4];
        double want[3];
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0}},
        {{1, 0, 0, 0}, {0, 0, 0}},
        {{h, 0, std::sin(kPi / 4.0), 0}, {kPi / 2.0, 0, 0}},
        // A turn about the world's x axis by 60 degrees: a3 = -60 degrees.
        {{std::cos(kPi / 6.0), std::sin(kPi / 6.0), 0, 0}, {0, 0, -kPi / 3.0}},
    };
    for (const Case& c : cases) {
        double angles[3];
        QuaternionToAngles(c.q[0], c.q[1], c.q[2], c.q[3], angles);
        expect_near3(angles, c.want);
    }
    double angles[3];
    QuaternionToAngles(2.0, 0.0, 0.0, 2.0, angles);  // not normalised: asin of 8
    EXPECT_TRUE(std::isnan(angles[1]));
}

// A unit quaternion at a quarter roll about the forward axis: the sine of the
// second angle is 1 up to the rounding of its components, and may come out
// just above 1. It is the pole, not a quaternion that is not unit.
TEST(PoseMapping, QuarterRollOfAUnitQuaternionIsThePole)
{
    const double h = std::sqrt(0.5);
    // The components of cos/sin of 45 degrees, normalised in single
    // precision: 2 (q1 q4 + q2 q3) is about 1 + 1.3e-7.
    const float w = 0x1.6a0bcp-1f;
    const float z = 0x1.6a081p-1f;
    struct Case {
        const char* what;
        double q[4];
        double pitch;
    };
    const Case cases[] = {
        {"double, roll +90", {h, 0, 0, h}, kPi / 2.0},
        {"double, roll -90", {h, 0, 0, -h}, -kPi / 2.0},
        {"float, roll +90", {w, 0, 0, z}, kPi / 2.0},
        {"float, roll -90", {w, 0, 0, -z}, -kPi / 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double* q = c.q;
        const double norm = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        const double sine = 2.0 * q[0] * q[3] + 2.0 * q[1] * q[2];
        // The premise: unit up to rounding, and the sine past 1 by as little.
        ASSERT_NEAR(norm, 1.0, 1e-6);
        ASSERT_GT(std::fabs(sine), 1.0);
        ASSERT_LT(std::fabs(sine), 1.0 + 1e-6);
        double angles[3];
        QuaternionToAngles(q[0], q[1], q[2], q[3], angles);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(std::isfinite(angles[i])) << "angle " << i << " = " << angles[i];
        EXPECT_DOUBLE_EQ(angles[1], c.pitch);
    }
    // Plainly not unit: the sine is 2, and the angle is not a number.
    double angles[3];
    QuaternionToAngles(1.0, 0.0, 0.0, 1.0, angles);
    EXPECT_TRUE(std::isnan(angles[1]));
}

// R = Rz(a1) Ry(a2) Rx(a3) by multiplying the elementary rotations.
void rotation(const double a[3], double r[3][3])
{
    const double rz[3][3] = {
        {std::cos(a[0]), -std::sin(a[0]), 0}, {std::sin(a[0]), std::cos(a[0]), 0}, {0, 0, 1}};
    const double ry[3][3] = {
        {std::cos(a[1]), 0, std::sin(a[1])}, {0, 1, 0}, {-std::sin(a[1]), 0, std::cos(a[1])}};
    const double rx[3][3] = {
        {1, 0, 0}, {0, std::cos(a[2]), -std::sin(a[2])}, {0, std::sin(a[2]), std::cos(a[2])}};
    double t[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                t[i][j] += rz[i][k] * ry[k][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            r[i][j] = 0.0;
            for (int k = 0; k < 3; ++k)
                r[i][j] += t[i][k] * rx[k][j];
        }
}

TEST(PoseMapping, HeadRotationIsTheTransposedRotation)
{
    const double angle_sets[][3] = {{0.3, -0.7, 1.1}, {kPi / 2.0, 0, 0}, {-2.5, 0.2, -0.4}};
    const double d[3] = {1.5, -2.0, 0.25};
    for (const auto& a : angle_sets) {
        double r[3][3];
        rotation(a, r);
        double want[3];
        for (int i = 0; i < 3; ++i)
            want[i] = r[0][i] * d[0] + r[1][i] * d[1] + r[2][i] * d[2];
        double got[3];
        RotateIntoHead(a, d, got);
        expect_near3(got, want);
    }
}

TEST(PoseMapping, UnityVariantAddsTheListenerOffset)
{
    auto room = make_source(false);
    room->UpdateSourcePosition_UNITY(0, 0, 0, 1, 2, 3, 0, 0, 0, 1, 0, 0, 0);
    const geometry_block& g = room->_params.geometry;
    const double source[3] = {1, -3, -2};
    expect_near3(g.source_position, source);
    expect_near3(g.listener_position, kO);
    const double zero[3] = {0, 0, 0};
    expect_near3(g.listener_orientation, zero);
    EXPECT_EQ(room->_volume, 2.0f);  // a room source's level is not the pose's

    auto fast = make_source(true, 1.0, 0.0, 10.0);
    fast->UpdateSourcePosition_UNITY(0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0);
    const double head[3] = {-0.011782948, -0.971345377, -0.004721574};
    expect_near3(fast->_params.geometry.source_position, head);
    expect_near3(fast->_params.geometry.listener_position, kO);
    EXPECT_FLOAT_EQ(fast->_volume, 2.0f);  // d = 1: the base level
}

TEST(PoseMapping, DispatchByEngineTypeAndTag)
{
    const double q[4] = {9, 0.1, 0.2, 0.3};
    // Engine type 2 reads the numbers as angles; q1 has no effect.
    auto angles = make_source(false);
    angles->UpdateSourcePosition(0, 0, 0, 1, 2, 3, 1, 1, 1, q[0], q[1], q[2], q[3], 2);
    const double want_angles[3] = {-0.1, 0.3, 0.2};
    const double want_listener[3] = {1, -1, -1};  // no listener offset
    expect_near3(angles->_params.geometry.listener_orientation, want_angles);
    expect_near3(angles->_params.geometry.listener_position, want_listener);

    // Engine type 3 takes the stored frame origin and quaternion, not the call's.
    auto unity = make_source(false);
    unity->_frame_origin[0] = 10;
    unity->_frame_origin[1] = 20;
    unity->_frame_origin[2] = 30;
    unity->_listener_quaternion[0] = std::cos(kPi / 4.0);
    unity->_listener_quaternion[2] = std::sin(kPi / 4.0);
    unity->UpdateSourcePosition(0, 0, 0, 1, 2, 3, 10, 20, 30, 1, 0, 0, 0, 3);
    const double want_source[3] = {-9, 27, 18};
    expect_near3(unity->_params.geometry.source_position, want_source);
    expect_near3(unity->_params.geometry.listener_position, kO);
    EXPECT_NEAR(unity->_params.geometry.listener_orientation[0], kPi / 2.0, 1e-12);

    // Every other engine type changes nothing, the special tag's variant
    // included unless the type is 3.
    for (int32_t type : {0, 1, 5, 6}) {
        auto idle = make_source(false);
        const source_params before = idle->_params;
        idle->UpdateSourcePosition(0, 0, 0, 1, 2, 3, 1, 1, 1, 1, 0, 0, 0, type);
        idle->UpdateSourcePosition_BUTTERFLY(0, 0, 0, 1, 2, 3, 1, 1, 1, 1, 0, 0, 0, type);
        EXPECT_EQ(std::memcmp(&before.geometry, &idle->_params.geometry, sizeof(geometry_block)), 0)
            << "type " << type;
    }
    // The special variant for type 3: no offset, no rotation, no gain, also for a fast source.
    auto butterfly = make_source(true);
    butterfly->UpdateSourcePosition_BUTTERFLY(0, 0, 0, 1, 2, 3, 1, 1, 1, 1, 0, 0, 0, 3);
    const double want_butterfly[3] = {1, -3, -2};
    expect_near3(butterfly->_params.geometry.source_position, want_butterfly);
    expect_near3(butterfly->_params.geometry.listener_position, want_listener);
    EXPECT_EQ(butterfly->_volume, 2.0f);
}

TEST(PoseMapping, DistanceGainFollowsTheInverseDistanceBeyondOneUnit)
{
    auto fast = make_source(true, 1.0, 1.0, 10.0);
    struct Case {
        double d;
        float volume;
    };
    const Case cases[] = {{0.5, 2.0f},  {2.0, 2.0f},  {3.0, 1.0f}, {5.0, 0.5f},
                          {10.0, 0.0f}, {12.0, 0.0f}, {1.0, 2.0f}};
    for (const Case& c : cases) {
        // World positions as given: the offset and unit scale play no part.
        fast->UpdateDistanceGain(0, 0, c.d, 0, 0, 0);
        EXPECT_FLOAT_EQ(fast->_volume, c.volume) << "d = " << c.d;
    }
    // A volume set between pose updates lasts only until the next one.
    fast->_volume = 0.5f;
    fast->UpdateSourcePosition_ANGLES(0, 0, 0, 0, 0, 5.0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(fast->_volume, 0.5f);  // 2.0 x 1 / (5 - 1)
    EXPECT_FLOAT_EQ(luSource::BaseVolume(), 2.0f);
}

}  // namespace
