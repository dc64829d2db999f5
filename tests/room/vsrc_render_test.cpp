/*
 * Tests the rendering of one virtual source into the response, together with the geometry helpers
 * for spherical angles, head-relative points and occlusion. A position becomes a direction and a
 * distance; the distance gives the start sample and the level, and the HRTF pair is added from
 * that sample on unless the path is blocked. The tests compare samples, extent, direct distance
 * and generator state with values computed here. Samples and extent build up over calls, so a test
 * that wants a single result clears the work area first.
 */
#include "engine/room/vsrc_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "engine/hrtf/random_generator.h"
#include "engine/room/band_shaping.h"
#include "tests/support/room_fixture.h"

namespace {

using vm3d_test::HandWorkArea;

vector_node point(double x, double y, double z)
{
    vector_node v;
    v.x = x;
    v.y = y;
    v.z = z;
    v.flag = 1;
    v.next = nullptr;
    return v;
}

// The unit square in the plane z = 0 with its plane written by hand.
void square_occluder(occluder* o)
{
    // Occlusion is decided from the plane and the working vertices, which render_room_response
    // normally fills in. The tests here call the lower functions directly, so both are written by
    // hand. The corners lie at -1 and 1, which makes the sides 2 long.
    std::memset(o, 0, sizeof(*o));
    const double xs[4] = {-1.0, 1.0, 1.0, -1.0}, ys[4] = {-1.0, -1.0, 1.0, 1.0};
    o->vertex_count = 4;
    for (int i = 0; i < 4; ++i) {
        o->vertex_x[i] = o->working_x[i] = xs[i];
        o->vertex_y[i] = o->working_y[i] = ys[i];
    }
    o->normal[2] = 1.0;
    o->offset = 0.0;
}

// Reference generator restarted from `seed`, then `draws` drawing calls.
random_generator reference_generator(uint32_t seed, int draws)
{
    // The state has to hold the seed before the call with a last argument of 1, which restarts the
    // generator; 0 draws the next number. With draws = 0 the result is the generator just after
    // its restart.
    random_generator g;
    g.state = static_cast<int32_t>(seed);
    random_next(&g.last_output, &g.state, g.table, 1);
    for (int i = 0; i < draws; ++i)
        random_next(&g.last_output, &g.state, g.table, 0);
    return g;
}

void restart(work_area* w)
{
    w->state = static_cast<int32_t>(w->random_seed);
    random_next(&w->last_output, &w->state, w->table, 1);
}

bool same_generator(const work_area* w, const random_generator& g)
{
    // The table is compared along with the two scalars, so that generators which agree in their
    // last output but differ in what they will draw next do not pass as equal.
    return w->state == g.state && w->last_output == g.last_output &&
           std::memcmp(w->table, g.table, sizeof(g.table)) == 0;
}

std::vector<float> left_pair()
{
    // Falls from 1 to 1/32 without repeating a value or reaching zero, so a shifted, reversed or
    // shortened pair changes the samples.
    std::vector<float> h(32);
    for (int i = 0; i < 32; ++i)
        h[i] = 1.0f - i / 32.0f;
    return h;
}

std::vector<float> right_pair()
{
    // Stays between 0.25 and 0.75 and differs in shape from the left pair, so swapped ears would
    // show.
    std::vector<float> h(32);
    for (int i = 0; i < 32; ++i)
        h[i] = 0.5f + 0.25f * std::sin(static_cast<float>(i));
    return h;
}

// The set answers with the same pair whatever the direction, so these tests depend on delay, level
// and occlusion alone. The choice of direction is covered by VsrcRenderDirection.
class VsrcRender : public testing::Test {
protected:
    static constexpr int kL = 2048, kHrir = 32, kRate = 48000;
    VsrcRender()
        : set_(vm3d_test::uniform_set(left_pair(), right_pair(), kRate)), area_(kL, kHrir, 4)
    {
        const double room[3] = {8.0, 5.0, 3.0}, source[3] = {1.0, 0.5, 0.2},
                     listener[3] = {-1.0, -0.5, 0.1};
        params_ = vm3d_test::box_room_params(kL, room, source, listener, 2, 4, 4);
        area_.geometry() = params_.geometry;
        area_.get()->walls_flat = 1;
        restart(area_.get());
        for (double& g : gains_)
            g = 1.0;
    }
    // Start sample of a single render of `position`, from the extent it leaves.
    int32_t start_of(const vector_node& position, int32_t order)
    {
        // The extent is the start plus the pair length and is raised but not lowered by a render,
        // so it must be cleared for the subtraction to give the start of this call. The call also
        // uses up one random draw.
        area_.clear_for_render();
        render_vsrc(&params_, area_.get(), set_.get(), nullptr, &position, order, gains_);
        return area_.get()->response_extent - kHrir;
    }
    std::vector<float> left_response()
    {
        return std::vector<float>(area_.get()->response_left, area_.get()->response_left + kL);
    }
    vm3d_test::TestHrtfSet set_;
    HandWorkArea area_;
    source_params params_;
    double gains_[48];
};

}  // namespace

// Azimuth runs from +z through +x, from 0 up to 360, and elevation rises toward +y. For (-1, 1,
// -1) the angle of x against z is -135, reported as 225, and the elevation is asin(1 / sqrt(3)) =
// 35.26. Straight up, straight down and the zero vector have no azimuth of their own and give 0.
TEST(Spherical, AnglesInTheDataSetFrame)
{
    struct Case {
        double v[3];
        double azimuth, elevation, r;
    };
    const Case cases[] = {
        {{0.0, 0.0, 2.0}, 0.0, 0.0, 2.0},
        {{1.0, 0.0, 0.0}, 90.0, 0.0, 1.0},
        {{0.0, 0.0, -1.0}, 180.0, 0.0, 1.0},
        {{-1.0, 0.0, 0.0}, 270.0, 0.0, 1.0},
        {{0.0, 3.0, 0.0}, 0.0, 90.0, 3.0},
        {{0.0, -1.0, 0.0}, 0.0, -90.0, 1.0},
        {{1.0, 0.0, 1.0}, 45.0, 0.0, std::sqrt(2.0)},
        {{-1.0, 1.0, -1.0}, 225.0, std::asin(1.0 / std::sqrt(3.0)) * 180.0 / M_PI, std::sqrt(3.0)},
        {{0.0, 0.0, 0.0}, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        double az, el, r;
        to_spherical(c.v, &az, &el, &r);
        EXPECT_NEAR(az, c.azimuth, 1e-12) << c.v[0] << " " << c.v[1] << " " << c.v[2];
        EXPECT_NEAR(el, c.elevation, 1e-12) << c.v[0] << " " << c.v[1] << " " << c.v[2];
        EXPECT_NEAR(r, c.r, 1e-12);
    }
}

TEST(HeadRelative, MatchesTheRotationMatrixProduct)
{
    struct Case {
        double angles[3];
    };
    // The single quarter turns fix the sign of the rotation about an axis, and the mixed case
    // fixes the order of the product. Without rotation the result is (1.5, -0.25, 2.0) - (0.5,
    // 0.5, -1.0) + (0.1, 0.2, 0.3) = (1.1, -0.55, 3.3).
    const Case cases[] = {{{0.0, 0.0, 0.0}},
                          {{M_PI / 2, 0.0, 0.0}},
                          {{0.0, M_PI / 2, 0.0}},
                          {{0.0, 0.0, M_PI / 2}},
                          {{0.3, -1.1, 2.5}}};
    const double p[3] = {1.5, -0.25, 2.0}, origin[3] = {0.5, 0.5, -1.0};
    for (const Case& c : cases) {
        geometry_block g;
        std::memset(&g, 0, sizeof(g));
        for (int i = 0; i < 3; ++i) {
            g.listener_orientation[i] = c.angles[i];
            g.translation[i] = 0.1 * (i + 1);
        }
        // R = Rz(a1) Ry(a2) Rx(a3), right-handed elementary rotations
        const double c1 = std::cos(c.angles[0]), s1 = std::sin(c.angles[0]);
        const double c2 = std::cos(c.angles[1]), s2 = std::sin(c.angles[1]);
        const double c3 = std::cos(c.angles[2]), s3 = std::sin(c.angles[2]);
        const double rz[3][3] = {{c1, -s1, 0}, {s1, c1, 0}, {0, 0, 1}};
        const double ry[3][3] = {{c2, 0, s2}, {0, 1, 0}, {-s2, 0, c2}};
        const double rx[3][3] = {{1, 0, 0}, {0, c3, -s3}, {0, s3, c3}};
        double zy[3][3] = {}, r[3][3] = {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    zy[i][j] += rz[i][k] * ry[k][j];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    r[i][j] += zy[i][k] * rx[k][j];
        double out[3];
        head_relative_point(&g, p, origin, out);
        for (int i = 0; i < 3; ++i) {
            double expected = g.translation[i];
            // The sum runs down a column of r, which applies the transpose and so undoes the
            // head's rotation.
            for (int k = 0; k < 3; ++k)
                expected += r[k][i] * (p[k] - origin[k]);
            EXPECT_NEAR(out[i], expected, 1e-12) << "axis " << i;
        }
    }
    // a quarter turn about z takes a point to the right (x) of the head to straight ahead (-y)
    geometry_block g;
    std::memset(&g, 0, sizeof(g));
    g.listener_orientation[0] = M_PI / 2;
    const double right[3] = {1.0, 0.0, 0.0}, zero[3] = {0.0, 0.0, 0.0};
    double out[3];
    head_relative_point(&g, right, zero, out);
    EXPECT_NEAR(out[0], 0.0, 1e-15);
    EXPECT_NEAR(out[1], -1.0, 1e-15);
}

TEST(OccluderPath, SegmentAgainstTheSquare)
{
    occluder o;
    square_occluder(&o);
    struct Case {
        const char* name;
        vector_node from, direction;
        int32_t blocked;
    };
    // The crossing is from + t * direction, and t = 0 and t = 1 still belong to the path. The
    // slanted path crosses at t = 0.5 in (-0.75, 0.3). The path that stops short would need t = 2,
    // and the one with the plane behind it t = -1, so neither is blocked. Not-a-number at a corner
    // counts as blocked, whereas a plane that is itself not-a-number blocks nothing.
    const Case cases[] = {
        {"through the centre", point(0.0, 0.0, -1.0), point(0.0, 0.0, 2.0), 1},
        {"slanted, inside", point(-2.0, 0.5, -1.0), point(2.5, -0.4, 2.0), 1},
        {"crossing starts at the plane (t = 0)", point(0.2, 0.3, 0.0), point(0.0, 0.0, 1.0), 1},
        {"crossing ends at the plane (t = 1)", point(0.2, 0.3, -1.0), point(0.0, 0.0, 1.0), 1},
        {"stops short of the plane", point(0.0, 0.0, -1.0), point(0.0, 0.0, 0.5), 0},
        {"plane behind the start", point(0.0, 0.0, 1.0), point(0.0, 0.0, 1.0), 0},
        {"crosses outside the polygon", point(3.0, 0.0, -1.0), point(0.0, 0.0, 2.0), 0},
        {"through a vertex (not a number)", point(1.0, 1.0, -1.0), point(0.0, 0.0, 2.0), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(occluder_blocks_path(&o, &c.from, &c.direction), c.blocked) << c.name;
}

TEST(OccluderPath, ParallelPathPrintsAndPasses)
{
    occluder o;
    square_occluder(&o);
    const vector_node from = point(0.0, 0.0, 0.0);
    // Two of these have a small z part, one of either sign, so the check for a parallel path needs
    // a tolerance on the absolute value and not a comparison with zero.
    const vector_node directions[] = {point(1.0, 0.0, 0.0), point(1.0, 1.0, 5e-8),
                                      point(0.0, 1.0, -9.9e-8)};
    for (const vector_node& d : directions) {
        // GoogleTest allows one stdout capture at a time, so it has to be closed by
        // GetCapturedStdout before the next round opens another.
        testing::internal::CaptureStdout();
        EXPECT_EQ(occluder_blocks_path(&o, &from, &d), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "lpi-point-2: collinear/degenerate case\n");
    }
}

TEST(OccluderPath, VertexCountOutsideItsRange)
{
    // heap record of exact size: a read past the 16 slots leaves the record
    std::unique_ptr<occluder> o(new occluder);
    square_occluder(o.get());
    const vector_node from = point(0.0, 0.0, -1.0), d = point(0.0, 0.0, 2.0);
    const vector_node along = point(1.0, 0.0, 0.0);  // parallel to the square's plane
    // Fewer than three vertices enclose no area, so even a path through the centre passes.
    for (int32_t count : {-1, 0, 1, 2}) {
        o->vertex_count = count;
        EXPECT_EQ(occluder_blocks_path(o.get(), &from, &d), 0) << count;
        // the plane still stands: a path along it is reported like any other
        testing::internal::CaptureStdout();
        EXPECT_EQ(occluder_blocks_path(o.get(), &from, &along), 0) << count;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "lpi-point-2: collinear/degenerate case\n")
            << count;
    }
    // a regular 16-gon of radius 1 in the 16 slots; a count above 16 uses those
    for (int i = 0; i < 16; ++i) {
        o->working_x[i] = std::cos(2.0 * M_PI * i / 16);
        o->working_y[i] = std::sin(2.0 * M_PI * i / 16);
        o->working_z[i] = 0.0;
    }
    for (int32_t count : {16, 17, 1000}) {
        o->vertex_count = count;
        EXPECT_EQ(occluder_blocks_path(o.get(), &from, &d), 1) << count;
    }
}

TEST_F(VsrcRender, StartSampleAndDirectDistance)
{
    const double* l = params_.geometry.listener_position;
    struct Case {
        double offset[3];
        int32_t order;
    };
    // An offset of (1, 2, 2) has r = 3, and 48000 * 3 / 343 = 419.8 rounds to start 420. At offset
    // zero both the start and the direct distance are 0, which is why -1 and not 0 stands for no
    // direct sound. Orders above 0 leave that -1 in place.
    const Case cases[] = {{{0.0, 0.0, 0.0}, 0},
                          {{1.0, 2.0, 2.0}, 0},
                          {{-3.1, 0.4, 1.7}, 1},
                          {{0.5, -0.2, 0.0}, 3},
                          {{2.0, 1.0, -0.5}, 0}};
    for (const Case& c : cases) {
        const vector_node p = point(l[0] + c.offset[0], l[1] + c.offset[1], l[2] + c.offset[2]);
        const double r = std::sqrt(c.offset[0] * c.offset[0] + c.offset[1] * c.offset[1] +
                                   c.offset[2] * c.offset[2]);
        EXPECT_EQ(start_of(p, c.order), static_cast<int32_t>(std::floor(kRate * r / 343.0 + 0.5)));
        EXPECT_NEAR(area_.get()->direct_distance, c.order == 0 ? r : -1.0, 1e-12);
    }
}

TEST_F(VsrcRender, JitterMovesReflectionsOnlyWithinOnePercent)
{
    params_.path_jitter = 1;
    const double* l = params_.geometry.listener_position;
    const vector_node p = point(l[0] + 9.0, l[1] - 4.0, l[2] + 2.0);
    const double r = std::sqrt(81.0 + 16.0 + 4.0);
    const double nominal = kRate * r / 343.0;
    restart(area_.get());
    random_generator reference = reference_generator(area_.get()->random_seed, 0);
    bool moved = false;
    for (int n = 0; n < 200; ++n) {
        const int32_t order = n % 3;
        const int32_t s = start_of(p, order);
        // The reference draws for order 0 as well, because render_vsrc takes a number there even
        // though the direct sound ignores it. Drawing for reflections alone would put the two
        // sequences out of step.
        const uint32_t u =
            random_next(&reference.last_output, &reference.state, reference.table, 0);
        if (order == 0) {
            EXPECT_EQ(s, static_cast<int32_t>(std::floor(nominal + 0.5)));
            continue;
        }
        // The factor runs linearly from 0.99 at u = 0 to 1.01 at u = 2147483647. The nominal delay
        // is 1406.4 samples, so the start can lie between 1392 and 1420.
        const double scaled = kRate * (r / 343.0) * (1.0 - (0.01 - (u * 0.02) / 2147483647.0));
        EXPECT_EQ(s, static_cast<int32_t>(std::floor(scaled + 0.5)));
        EXPECT_GE(s, std::floor(0.99 * nominal));
        EXPECT_LE(s, std::ceil(1.01 * nominal));
        moved = moved || s != static_cast<int32_t>(std::floor(nominal + 0.5));
    }
    EXPECT_TRUE(moved);
}

TEST_F(VsrcRender, OneDrawPerCallWhateverHappens)
{
    occluder o;
    square_occluder(&o);
    // the square sits in the plane z = 0 between listener (z = 0.1) and sources below it
    for (int i = 0; i < 4; ++i) {
        o.working_z[i] = o.vertex_z[i] = 0.0;
    }
    params_.occluder = &o;
    const double* l = params_.geometry.listener_position;
    // The distance is sqrt(1.61) = 1.269 m, which gives start 178 and extent 210. The path passes
    // z = 0 at about (-0.83, -0.42), inside the square.
    const vector_node blocked = point(0.0, 0.0, -0.5);
    const double blocked_r = std::sqrt(1.0 + 0.25 + 0.36);
    const vector_node far_away = point(l[0] + 400.0, l[1], l[2]);
    const vector_node not_a_number = point(NAN, 0.0, 0.0);
    restart(area_.get());
    area_.clear_for_render();
    render_vsrc(&params_, area_.get(), set_.get(), nullptr, &blocked, 0, gains_);
    EXPECT_NEAR(area_.get()->direct_distance, blocked_r, 1e-12);  // recorded although blocked
    EXPECT_EQ(area_.get()->response_extent,
              static_cast<int32_t>(std::floor(kRate * blocked_r / 343.0 + 0.5)) + kHrir);
    // The work area is not cleared between these calls: the extent has to rise from 210 to 55977 +
    // 32 = 56009 and then stay there when the distance is not a number.
    render_vsrc(&params_, area_.get(), set_.get(), nullptr, &far_away, 1, gains_);
    const int32_t far_start = static_cast<int32_t>(std::floor(kRate * 400.0 / 343.0 + 0.5));
    EXPECT_GT(far_start, kL);
    EXPECT_EQ(area_.get()->response_extent, far_start + kHrir);  // beyond L, still raised
    render_vsrc(&params_, area_.get(), set_.get(), nullptr, &not_a_number, 2, gains_);
    EXPECT_EQ(area_.get()->response_extent, far_start + kHrir);  // no change for not-a-number
    // Three calls, one blocked, one too far and one not a number, must leave the generator exactly
    // three draws on. Otherwise the fate of one image would change the jitter of those after it.
    EXPECT_TRUE(same_generator(area_.get(), reference_generator(area_.get()->random_seed, 3)));
}

TEST_F(VsrcRender, StartsBeyondTheI32RangeSaturateTheExtent)
{
    struct Case {
        const char* name;
        int32_t mode;
        vector_node position;
    };
    const double* l = params_.geometry.listener_position;
    // a start just below 2^31 whose end passes it
    const double edge = (2147483647.0 - 10.0) * 343.0 / kRate;
    // Infinity is tried in mode 0, where the position is taken as it is. In mode 2 the rotation
    // could multiply it by zero and yield not-a-number, which leaves the extent alone and would
    // exercise a different rule.
    const Case cases[] = {
        {"a million kilometres", 2, point(l[0] + 1e9, l[1], l[2])},
        {"start fits, end does not", 2, point(l[0] + edge, l[1], l[2])},
        {"at infinity, head-relative mode", 0, point(INFINITY, 0.0, 0.0)},
        {"at minus infinity, head-relative mode", 0, point(0.0, -INFINITY, 0.0)},
    };
    for (const Case& c : cases) {
        area_.get()->coordinate_mode = c.mode;
        area_.clear_for_render();
        render_vsrc(&params_, area_.get(), set_.get(), nullptr, &c.position, 1, gains_);
        EXPECT_EQ(area_.get()->response_extent, INT32_MAX) << c.name;
        for (int n = 0; n < kL; ++n)
            ASSERT_EQ(area_.left(n), 0.0f) << c.name;
    }
}

TEST_F(VsrcRender, ParallelOccluderPrintsOncePerCall)
{
    occluder o;
    square_occluder(&o);
    // plane z = 0.1 contains the listener and the source: every path runs in it
    for (int i = 0; i < 4; ++i)
        o.working_z[i] = 0.1;
    // The plane consists of the points with normal . p = offset, so the offset has to follow the
    // vertices to z = 0.1.
    o.offset = 0.1;
    params_.occluder = &o;
    const double* l = params_.geometry.listener_position;
    const vector_node p = point(l[0] + 2.0, l[1] + 1.0, 0.1);
    testing::internal::CaptureStdout();
    for (int n = 0; n < 3; ++n)
        render_vsrc(&params_, area_.get(), set_.get(), nullptr, &p, 1, gains_);
    const std::string line = "lpi-point-2: collinear/degenerate case\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line + line + line);
}

TEST_F(VsrcRender, AccumulatesTheScaledPairTimeReversed)
{
    params_.order_gain[2] = 0.5;
    params_.distance_softening = 0.3;
    gains_[0] = 0.7;
    const std::vector<float> hl = left_pair(), hr = right_pair();
    const double* l = params_.geometry.listener_position;
    struct Case {
        const char* name;
        double offset[3];
        int32_t order;
    };
    const Case cases[] = {
        {"reflection", {3.0, -2.0, 1.0}, 2},
        {"at the listener point", {0.0, 0.0, 0.0}, 2},
        {"inside the minimum distance", {0.05, 0.0, 0.0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vector_node p = point(l[0] + c.offset[0], l[1] + c.offset[1], l[2] + c.offset[2]);
        const double r = std::sqrt(c.offset[0] * c.offset[0] + c.offset[1] * c.offset[1] +
                                   c.offset[2] * c.offset[2]);
        // The minimum distance affects the level alone. At 0.05 m the start still comes from the
        // true distance, 48000 * 0.05 / 343 = 7, and at the listener point it is 0.
        const double m = std::max(r, params_.min_distance);
        // Order gain, band gain and a softened inverse distance are multiplied; 0.09 is the
        // softening of 0.3 squared. For the reflection r is sqrt(14), so the scale is 0.5 * 0.7 /
        // sqrt(14.09) = 0.0932 and the start is 524.
        const double scale = params_.order_gain[c.order] * 0.7 / std::sqrt(m * m + 0.09);
        const int32_t start = static_cast<int32_t>(std::floor(kRate * r / 343.0 + 0.5));
        // a second, identical call doubles every sample
        area_.clear_for_render();
        for (int pass = 1; pass <= 2; ++pass) {
            render_vsrc(&params_, area_.get(), set_.get(), nullptr, &p, c.order, gains_);
            for (int n = 0; n < kL; ++n) {
                const int i = n - start;
                const double el = (i >= 0 && i < kHrir) ? pass * scale * hl[i] : 0.0;
                const double er = (i >= 0 && i < kHrir) ? pass * scale * hr[i] : 0.0;
                ASSERT_NEAR(area_.left(n), el, 1e-6) << "sample " << n;
                ASSERT_NEAR(area_.right(n), er, 1e-6) << "sample " << n;
            }
            EXPECT_EQ(area_.get()->response_extent, start + kHrir);
        }
    }
}

TEST_F(VsrcRender, PairIsCutAtTheEndOfTheResponse)
{
    const std::vector<float> hl = left_pair();
    const double* l = params_.geometry.listener_position;
    // With start 2043 the first 5 samples of the pair fit below 2048 and the other 27 are dropped;
    // from 2048 on nothing is written. The extent still reports the uncut end, here 2075, so code
    // that reads the response must not take it as a bound within kL.
    for (int32_t start : {kL - kHrir, kL - kHrir + 1, kL - 5, kL - 1, kL, kL + 3}) {
        // a distance whose delay rounds to exactly `start`
        const double r = start * 343.0 / kRate;
        const vector_node p = point(l[0] + r, l[1], l[2]);
        area_.clear_for_render();
        render_vsrc(&params_, area_.get(), set_.get(), nullptr, &p, 1, gains_);
        EXPECT_EQ(area_.get()->response_extent, start + kHrir) << start;
        for (int n = 0; n < kL; ++n) {
            const int i = n - start;
            const double expected = (i >= 0 && i < kHrir) ? hl[i] / r : 0.0;
            ASSERT_NEAR(area_.left(n), expected, 1e-6) << "start " << start << " sample " << n;
        }
    }
}

TEST_F(VsrcRender, FlatWallsReadBandZeroOnly)
{
    const double* l = params_.geometry.listener_position;
    const vector_node p = point(l[0] + 2.0, l[1] - 1.0, l[2]);
    double other[48];
    // Band 0 agrees with gains_ and the other 47 bands differ, so two responses that are equal to
    // the last bit show that those bands were not read.
    for (int b = 0; b < 48; ++b)
        other[b] = b == 0 ? gains_[0] : 0.01 * b;
    area_.clear_for_render();
    render_vsrc(&params_, area_.get(), set_.get(), nullptr, &p, 1, gains_);
    const std::vector<float> first = left_response();
    area_.clear_for_render();
    render_vsrc(&params_, area_.get(), set_.get(), nullptr, &p, 1, other);
    EXPECT_EQ(left_response(), first);

    // without flat walls the same bands go through the filter: the pair moves 48 samples later
    area_.get()->walls_flat = 0;
    area_.clear_for_render();
    render_vsrc(&params_, area_.get(), set_.get(), nullptr, &p, 1, other);
    EXPECT_NE(left_response(), first);
}

TEST_F(VsrcRender, BlockedPathAddsNothing)
{
    occluder o;
    square_occluder(&o);  // plane z = 0, between the listener (z = 0.1) and the source below
    params_.occluder = &o;
    const vector_node p = point(0.0, 0.0, -0.5);
    area_.clear_for_render();
    render_vsrc(&params_, area_.get(), set_.get(), nullptr, &p, 0, gains_);
    for (int n = 0; n < kL; ++n)
        ASSERT_EQ(area_.left(n), 0.0f) << n;
    // The extent is raised for a blocked path too, so an extent above 0 does not prove that
    // samples were written.
    EXPECT_GT(area_.get()->response_extent, 0);
    params_.occluder = nullptr;
    render_vsrc(&params_, area_.get(), set_.get(), nullptr, &p, 0, gains_);
    // The position is unchanged, so the extent minus the pair length is still its start, where the
    // left pair has its first value of 1.
    EXPECT_NE(area_.left(area_.get()->response_extent - kHrir), 0.0f);
}

namespace {

// R = Rz(a1) Ry(a2) Rx(a3) as a plain matrix product.
void rotation_matrix(const double a[3], double r[3][3])
{
    const double c1 = std::cos(a[0]), s1 = std::sin(a[0]);
    const double c2 = std::cos(a[1]), s2 = std::sin(a[1]);
    const double c3 = std::cos(a[2]), s3 = std::sin(a[2]);
    const double rz[3][3] = {{c1, -s1, 0}, {s1, c1, 0}, {0, 0, 1}};
    const double ry[3][3] = {{c2, 0, s2}, {0, 1, 0}, {-s2, 0, c2}};
    const double rx[3][3] = {{1, 0, 0}, {0, c3, -s3}, {0, s3, c3}};
    double zy[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                zy[i][j] += rz[i][k] * ry[k][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Elements are zeroed here before they are summed, so a caller may pass an
            // uninitialised array.
            r[i][j] = 0.0;
            for (int k = 0; k < 3; ++k)
                r[i][j] += zy[i][k] * rx[k][j];
        }
}

}  // namespace

// Every direction of the set has its own pair, so the response shows which
// direction and distance the head-relative transform gave.
TEST(VsrcRenderDirection, HeadRelativePositionChoosesThePairAndTheDelay)
{
    const int kL = 2048, kHrir = 32, kRate = 48000;
    const vm3d_test::SetDescription description =
        vm3d_test::regular_set(15.0, 15.0, kHrir, kRate, 3);
    vm3d_test::TestHrtfSet set(description);
    HandWorkArea area(kL, kHrir, 4);
    const double room[3] = {8.0, 5.0, 3.0}, source[3] = {0.0, 0.0, 0.0},
                 listener[3] = {-1.0, -0.5, 0.1};
    source_params params = vm3d_test::box_room_params(kL, room, source, listener, 2, 4, 4);
    double gains[48];
    for (double& g : gains)
        g = 1.0;

    struct Case {
        const char* name;
        int32_t mode;
        double angles[3], offset[3], translation[3];
        double azimuth, elevation, r;  // the head-relative direction to reach
    };
    // The directions are multiples of 15 degrees, so they coincide with directions of the set and
    // one unmixed pair is expected. The mode 0 case keeps nonzero angles, offset and translation
    // to show that they have no effect there.
    const Case cases[] = {
        {"listener offset", 2, {0, 0, 0}, {0.2, 0.1, -0.05}, {0, 0, 0}, 90.0, 0.0, 2.0},
        {"quarter turn and translation",
         2,
         {M_PI / 2, 0, 0},
         {0.2, 0.1, -0.05},
         {0.0, -0.5, 0.0},
         90.0,
         0.0,
         2.0},
        {"all three angles",
         2,
         {0.3, -0.4, 0.7},
         {0.2, 0.1, -0.05},
         {0.1, 0.2, -0.3},
         225.0,
         30.0,
         1.5},
        {"below and ahead", 2, {-1.2, 0.5, 0.0}, {0, 0, 0}, {0, 0, 0}, 0.0, -45.0, 3.3},
        {"head-relative mode takes the position as it is",
         0,
         {0.3, -0.4, 0.7},
         {0.2, 0.1, -0.05},
         {0.1, 0.2, -0.3},
         135.0,
         15.0,
         2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        geometry_block& g = area.geometry();
        g = params.geometry;
        for (int i = 0; i < 3; ++i) {
            g.listener_orientation[i] = c.angles[i];
            g.listener_offset[i] = c.offset[i];
            g.translation[i] = c.translation[i];
        }
        area.get()->coordinate_mode = c.mode;
        area.get()->walls_flat = 1;
        // For the case below and ahead, azimuth 0, elevation -45 and r = 3.3 give h = (0, -2.333,
        // 2.333).
        const double az = c.azimuth * M_PI / 180.0, el = c.elevation * M_PI / 180.0;
        // engine frame: x right, y backwards, z downwards
        const double h[3] = {c.r * std::sin(az) * std::cos(el), -c.r * std::cos(az) * std::cos(el),
                             -c.r * std::sin(el)};
        double p[3] = {h[0], h[1], h[2]};
        // Mode 2 needs the inverse of the head-relative transform, so that the render arrives back
        // at h. With just the listener offset, h = (2, 0, 0) becomes p = (1.2, -0.4, 0.05). In
        // mode 0 p stays equal to h.
        if (c.mode == 2) {
            // p = listener + offset + R (h - translation)
            double rot[3][3];
            rotation_matrix(c.angles, rot);
            for (int i = 0; i < 3; ++i) {
                p[i] = listener[i] + c.offset[i];
                for (int k = 0; k < 3; ++k)
                    p[i] += rot[i][k] * (h[k] - c.translation[k]);
            }
        }
        const vector_node position = point(p[0], p[1], p[2]);
        area.clear_for_render();
        render_vsrc(&params, area.get(), set.get(), nullptr, &position, 0, gains);

        EXPECT_NEAR(area.get()->direct_distance, c.r, 1e-12);
        // Stays at -1 when the set lacks the direction, and the assertion after the loop then
        // stops the test before the value is used as an index.
        int direction = -1;
        for (size_t d = 0; d < description.azimuths.size(); ++d)
            if (std::fabs(description.azimuths[d] - c.azimuth) < 1e-9 &&
                std::fabs(description.elevations[d] - c.elevation) < 1e-9)
                direction = static_cast<int>(d);
        ASSERT_GE(direction, 0);
        const int start = static_cast<int>(std::floor(kRate * c.r / 343.0 + 0.5));
        EXPECT_EQ(area.get()->response_extent, start + kHrir);
        for (int n = 0; n < kL; ++n) {
            const int i = n - start;
            const bool inside = i >= 0 && i < kHrir;
            ASSERT_NEAR(area.left(n), inside ? description.left[direction][i] / c.r : 0.0, 1e-6)
                << "sample " << n;
            ASSERT_NEAR(area.right(n), inside ? description.right[direction][i] / c.r : 0.0, 1e-6)
                << "sample " << n;
        }
    }
}

// The directivity angle is measured from the virtual source toward the
// listener point, which carries the listener offset except in head-relative
// mode, and without the head's rotation.
TEST(VsrcRenderDirectivity, AngleTowardTheListenerPointMinusTheYaw)
{
    const int kL = 2048, kHrir = 128, kRate = 48000;
    vm3d_test::TestHrtfSet set(vm3d_test::impulse_set(kHrir, kRate));
    HandWorkArea area(kL, kHrir, 4);
    const double room[3] = {8.0, 5.0, 3.0}, source[3] = {0.0, 0.0, 0.0},
                 listener[3] = {-1.0, -0.5, 0.1};
    source_params params = vm3d_test::box_room_params(kL, room, source, listener, 2, 4, 4);
    // Directivity brings in the band filter even though walls_flat is set to 1 below, so the
    // expected samples are filter taps and not one impulse. Pairs of 128 samples leave room for
    // the 96 taps.
    params.source_directivity = 1;
    const double offset[3] = {0.8, -0.6, 0.0};
    double gains[48];
    for (int b = 0; b < 48; ++b)
        gains[b] = 0.9 - 0.01 * b;

    struct Case {
        int32_t mode;
        double position[3];
        double yaw;
    };
    const Case cases[] = {{2, {1.5, -2.0, 0.3}, 30.0},
                          {0, {1.5, -2.0, 0.3}, 30.0},
                          {2, {-3.0, 1.0, -0.4}, -100.0},
                          {0, {0.5, 2.5, 0.2}, 200.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " yaw " << c.yaw);
        geometry_block& g = area.geometry();
        g = params.geometry;
        g.listener_orientation[0] = 0.9;  // the head's rotation plays no part in the angle
        std::memcpy(g.listener_offset, offset, sizeof(offset));
        area.get()->coordinate_mode = c.mode;
        area.get()->walls_flat = 1;
        area.get()->source_yaw = c.yaw;
        const vector_node position = point(c.position[0], c.position[1], c.position[2]);
        area.clear_for_render();
        render_vsrc(&params, area.get(), set.get(), nullptr, &position, 1, gains);

        double to_listener[3], head[3];
        for (int i = 0; i < 3; ++i) {
            // In the first case the listener point is (-0.2, -1.1, 0.1) and the vector to it
            // (-1.7, 0.9, -0.2), an azimuth of 242.1. The second case has the same position in
            // mode 0, where the vector is (-2.5, 1.5, -0.2) and the azimuth 239.0. The z part does
            // not enter the angle.
            const double listener_point = listener[i] + (c.mode == 0 ? 0.0 : offset[i]);
            to_listener[i] = listener_point - c.position[i];
            head[i] = c.position[i] - (listener[i] + offset[i]);
        }
        // azimuth 0 ahead (-y), 90 to the right (+x)
        double azimuth = std::atan2(to_listener[0], -to_listener[1]) * 180.0 / M_PI;
        if (azimuth < 0.0)
            azimuth += 360.0;
        double shaped[48];
        // The yaw is subtracted before the gain is looked up, so the first case asks for 242.1 -
        // 30 = 212.1 degrees. The result multiplies the wall gain band by band.
        for (int b = 0; b < 48; ++b)
            shaped[b] = gains[b] * source_directivity_gain(azimuth - c.yaw, band_position(b));
        // rotation does not change the distance: mode 2 measures from listener + offset
        const double r =
            c.mode == 0 ? std::sqrt(c.position[0] * c.position[0] + c.position[1] * c.position[1] +
                                    c.position[2] * c.position[2])
                        : std::sqrt(head[0] * head[0] + head[1] * head[1] + head[2] * head[2]);
        // In mode 0 the distance is the length of the position itself. For the second case that is
        // sqrt(6.34) = 2.518 m, so the start is 352.
        const int start = static_cast<int>(std::floor(kRate * r / 343.0 + 0.5));
        // an impulse through the band filter comes out as its taps
        for (int n = 0; n < kL; ++n) {
            const int j = n - start;
            double expected = 0.0;
            // The taps are symmetric about j = 48, where the cosines are 1 and the tap is the sum
            // of the shaped gains over 48. Tap 0 is 48 steps from the centre and has no partner,
            // since the filter ends at tap 95.
            if (j >= 0 && j < 96)
                for (int b = 0; b < 48; ++b)
                    expected += shaped[b] * std::cos(M_PI * std::abs(j - 48) * b / 48.0) / 48.0;
            ASSERT_NEAR(area.left(n), expected / r, 2e-6) << "sample " << n;
        }
    }
}
