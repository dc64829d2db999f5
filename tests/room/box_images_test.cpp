/*
 * Checks the image sources of a box room at three levels: the reflection of a point in one wall,
 * the bitmap that admits a lattice cell once, and the whole walk that renders images into the left
 * and right responses. The walk tests set parameters and work-area fields first, then call the
 * fixture's walk(), then compare the response or the number of random draws. Expected responses
 * come from a separate oracle list of images, each adding its amplitude at a start sample computed
 * from its distance. With jitter on, that list must follow the walk's own depth-first order,
 * because each rendered image takes the next draw.
 */
#include "engine/room/box_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/hrtf/random_generator.h"
#include "engine/room/band_shaping.h"
#include "tests/support/image_oracle.h"
#include "tests/support/room_fixture.h"

namespace {

// Coordinates count from the room centre, so the walls lie at plus and minus half the size. The
// default flag of 1 lets lattice_visit accept the point; with flag 0 it reports the point as one
// to skip.
vector_node point(double x, double y, double z, uint32_t flag = 1)
{
    vector_node v;
    v.x = x;
    v.y = y;
    v.z = z;
    v.flag = flag;
    v.next = nullptr;
    return v;
}

// With impulse HRIRs, flat walls and unit band gains, an image leaves a single spike, so its delay
// and amplitude can be read straight from the response.
class BoxWalk : public testing::Test {
protected:
    // 9600 samples at 48000 Hz last 0.2 s, or 68.6 m of path at 343 m/s. Images used in the
    // expected responses have to start within that.
    static constexpr int kL = 9600, kRate = 48000, kMaxOrder = 6;
    explicit BoxWalk(int hrir_length = 16)
        : kHrir(hrir_length),
          set_(vm3d_test::impulse_set(hrir_length, kRate)),
          area_(kL, hrir_length, kMaxOrder)
    {
        const double room[3] = {8.0, 5.0, 3.0}, source[3] = {1.0, 0.5, -0.2},
                     listener[3] = {-1.5, -0.5, 0.3};
        params_ = vm3d_test::box_room_params(kL, room, source, listener, 1, kMaxOrder, kMaxOrder);
        // The work area keeps its own copy of the geometry. A test that moves the source or
        // listener has to update this copy as well as params_.
        area_.geometry() = params_.geometry;
        area_.get()->walls_flat = 1;
        for (double& g : gains_)
            g = 1.0;
    }
    // Renders orders [min_order, max_order) from `start` (held as the walk
    // holds it) after the render preparation; returns the number of draws.
    int walk(const vector_node& start, int32_t min_order, int32_t max_order)
    {
        area_.clear_for_render();
        work_area* w = area_.get();
        // Restarting from the same seed gives each walk the same draws, whatever ran before. The
        // jitter tests repeat these two steps on their own generator to predict the delays.
        w->state = static_cast<int32_t>(w->random_seed);
        random_next(&w->last_output, &w->state, w->table, 1);
        const vector_node size = point(params_.geometry.room_size[0], params_.geometry.room_size[1],
                                       params_.geometry.room_size[2]);
        render_box_images(&params_, w, set_.get(), nullptr, &start, &size, gains_, 0, min_order,
                          max_order);
        // A rendered image takes one draw, the direct sound included, so callers read this number
        // as an image count. Images passed through below min_order take none.
        return vm3d_test::draws_since_restart(w);
    }
    // This position is relative to the room centre. For coordinate_mode 0 the caller must subtract
    // the listener position before handing it to walk().
    vector_node source() const
    {
        const double* s = params_.geometry.source_position;
        return point(s[0], s[1], s[2]);
    }
    // Distinct broadband factors per wall and gains per order.
    void colour_walls_and_orders()
    {
        // Distinct factors make a wrong wall sequence visible in the amplitude. An order 2 image
        // off walls 0 and 1 gets 0.9 * 0.8 = 0.72 from the walls and 1 / 1.6 = 0.625 from its
        // order, so 0.45 before the distance gain.
        const double factors[6] = {0.9, 0.8, 0.7, 0.6, 0.5, 0.45};
        for (int k = 0; k < 6; ++k)
            for (int b = 0; b < 48; ++b)
                params_.wall_reflection[k][b] = factors[k];
        for (int o = 0; o < 128; ++o)
            params_.order_gain[o] = 1.0 / (1.0 + 0.3 * o);
    }
    double listener_distance(const double p[3]) const
    {
        const double* l = params_.geometry.listener_position;
        const double dx = p[0] - l[0], dy = p[1] - l[1], dz = p[2] - l[2];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // Reading band 0 alone is enough only while a wall has the same factor in all 48 bands, as
    // colour_walls_and_orders sets it.
    double path_factor(const vm3d_test::OracleImage& image) const
    {
        double f = 1.0;
        for (int k : image.walls)
            f *= params_.wall_reflection[k][0];
        return f;
    }
    // Order gain x distance gain x product of the wall factors.
    double amplitude_of(const vm3d_test::OracleImage& image, double r) const
    {
        // The distance is held at min_distance or more, so an image close to the listener gets no
        // louder than one at that distance.
        return params_.order_gain[image.order] / std::max(r, params_.min_distance) *
               path_factor(image);
    }
    // max_order is exclusive, like the upper bound of walk(): 4 yields orders 0 to 3.
    std::vector<vm3d_test::OracleImage> images(int max_order) const
    {
        return vm3d_test::oracle_images(params_.geometry.room_size,
                                        params_.geometry.source_position, max_order);
    }
    // The response the walk must leave with unit-impulse HRIRs and no jitter:
    // each image's amplitude at its nominal start sample.
    void expected_peaks(int max_order, std::vector<double>* expected) const
    {
        expected->assign(kL, 0.0);
        for (const auto& image : images(max_order)) {
            const double r = listener_distance(image.position);
            const int start = vm3d_test::nominal_start(r, kRate);
            // A fatal assertion leaves only this helper, so callers wrap the call in
            // ASSERT_NO_FATAL_FAILURE to avoid going on with a half-filled vector.
            ASSERT_LT(start, kL);
            (*expected)[start] += amplitude_of(image, r);
        }
    }
    void expect_response(const std::vector<double>& expected, double tolerance)
    {
        // The full length is compared, silent samples included, so a stray or duplicate image
        // fails as surely as a missing one. Both ears must match exactly because they share the
        // same impulse.
        for (int n = 0; n < kL; ++n) {
            ASSERT_NEAR(area_.left(n), expected[n], tolerance) << "sample " << n;
            ASSERT_EQ(area_.right(n), area_.left(n)) << "sample " << n;
        }
    }
    const int kHrir;
    vm3d_test::TestHrtfSet set_;
    vm3d_test::HandWorkArea area_;
    source_params params_;
    double gains_[48];
};

class BoxWalkLongPair : public BoxWalk {
protected:
    // 128 samples hold all 96 taps of the band filter. The default 16 would cut its output off
    // before the centre tap at 48.
    BoxWalkLongPair() : BoxWalk(128) {}
};

// Engine-frame azimuth in degrees, 0 ahead (-y), 90 to the right (+x).
double azimuth_of(double x, double y)
{
    // Swapping the arguments and negating y puts zero at -y: (1, 0) gives 90, while (-1, 0) gives
    // -90 and is wrapped to 270.
    double a = std::atan2(x, -y) * 180.0 / M_PI;
    return a < 0.0 ? a + 360.0 : a;
}

}  // namespace

TEST(MirrorBoxWall, TextbookImagesAndFlags)
{
    const vector_node size = point(8.0, 5.0, 3.0);
    const vector_node p = point(1.0, 0.5, -0.2, 1);
    const double c[3] = {1.0, 0.5, -0.2}, s[3] = {8.0, 5.0, 3.0};
    for (int k = 0; k < 6; ++k) {
        const vector_node m = mirror_box_wall(&p, &size, k);
        double expected[3] = {c[0], c[1], c[2]};
        const int axis = k / 2;
        // Walls come in pairs per axis, the even one on the negative side. With size 8 and x = 1,
        // wall 0 at -4 gives -9 and wall 1 at +4 gives 7.
        expected[axis] = (k % 2 == 0) ? -s[axis] - c[axis] : s[axis] - c[axis];
        EXPECT_DOUBLE_EQ(m.x, expected[0]) << "wall " << k;
        EXPECT_DOUBLE_EQ(m.y, expected[1]) << "wall " << k;
        EXPECT_DOUBLE_EQ(m.z, expected[2]) << "wall " << k;
        EXPECT_EQ(m.flag, 1u) << "wall " << k;
        EXPECT_EQ(m.next, nullptr);
    }
    struct Case {
        const char* name;
        vector_node p;
        int k;
        uint32_t flag;
    };
    // The returned flag tells whether the point lies strictly in front of the wall, whatever flag
    // it came with. On the plane is not in front, and neither is NaN. z = 2.0 is outside the room
    // yet still in front of wall 4 at -1.5.
    const Case cases[] = {
        {"on the wall plane", point(-4.0, 0.0, 0.0), 0, 0},
        {"behind the wall", point(4.5, 0.0, 0.0), 1, 0},
        {"flag 0 in front gets 1", point(0.0, 2.0, 0.0, 0), 3, 1},
        {"not a number", point(0.0, 0.0, NAN), 4, 0},
        {"beyond the opposite wall still in front", point(0.0, 0.0, 2.0), 4, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mirror_box_wall(&c.p, &size, c.k).flag, c.flag) << c.name;
}

TEST(LatticeVisit, CellsBitsAndBounds)
{
    const vector_node size = point(8.0, 5.0, 3.0);
    const int32_t k = 2;  // cells -1..1 on each axis: 27 cells, bits 0..26
    // The index has a stride of 2k + 1 = 5 per axis, which makes 125 bits. 125 / 8 rounds down to
    // 15, so the extra byte holds the last five.
    std::vector<uint8_t> bitmap(5 * 5 * 5 / 8 + 1, 0);

    // cell (1, -1, 0): bit (1+2)*25 + (-1+2)*5 + (0+2) = 82
    const vector_node p = point(7.0, -4.0, 1.4);
    // Returning 0 means the cell was free and is now marked; 1 tells the walk to skip the point.
    EXPECT_EQ(lattice_visit(&p, &size, k, bitmap.data()), 0);
    EXPECT_EQ(bitmap[82 / 8], 1u << (82 % 8));
    EXPECT_EQ(lattice_visit(&p, &size, k, bitmap.data()), 1);
    // Cells come from rounding coordinate / size to the nearest integer: 9.5 / 8 = 1.19, -3 / 5 =
    // -0.6 and -1 / 3 = -0.33 give (1, -1, 0) again.
    const vector_node same_cell = point(9.5, -3.0, -1.0);
    EXPECT_EQ(lattice_visit(&same_cell, &size, k, bitmap.data()), 1);

    struct Case {
        const char* name;
        vector_node p;
    };
    // These must be turned away before a bit index is formed. Cell 2 on x would give bit 4 * 25 +
    // 12 = 112, which lies inside the bitmap, so no overrun would reveal it; NaN, infinite and
    // huge values have no valid i32 cell at all.
    const Case skipped[] = {
        {"flag 0", point(0.0, 0.0, 0.0, 0)},
        {"cell 2 is outside", point(16.0, 0.0, 0.0)},
        {"cell -2 is outside", point(0.0, 0.0, -4.6)},
        {"not a number", point(NAN, 0.0, 0.0)},
        {"infinite", point(0.0, INFINITY, 0.0)},
        {"huge", point(0.0, 0.0, -1e300)},
        {"beyond the i32 range", point(8.0 * 3e9, 0.0, 0.0)},
    };
    const std::vector<uint8_t> before = bitmap;
    for (const Case& c : skipped)
        EXPECT_EQ(lattice_visit(&c.p, &size, k, bitmap.data()), 1) << c.name;
    // Equality with the earlier copy shows that a refused point marks nothing.
    EXPECT_EQ(bitmap, before);
    const vector_node centre = point(0.0, 0.0, 0.0);
    // A null bitmap answers as if the cell were taken. The next call still finds the centre free,
    // at bit 2 * 25 + 2 * 5 + 2 = 62.
    EXPECT_EQ(lattice_visit(&centre, &size, k, nullptr), 1);
    EXPECT_EQ(lattice_visit(&centre, &size, k, bitmap.data()), 0);
    EXPECT_EQ(bitmap[62 / 8] & (1u << (62 % 8)), 1u << (62 % 8));
}

TEST_F(BoxWalk, ImageCountsPerOrder)
{
    struct Case {
        int32_t min_order, max_order;
        int images;
    };
    // Order n above 0 has 4 * n * n + 2 images in a box, hence 6, 18, 38 and 66. Empty and
    // reversed ranges render nothing.
    const Case cases[] = {{0, 1, 1},  {1, 2, 6},  {2, 3, 18},
                          {3, 4, 38}, {4, 5, 66}, {0, 4, 1 + 6 + 18 + 38},
                          {2, 2, 0},  {3, 1, 0}};
    for (int32_t mode : {2, 0}) {
        area_.get()->coordinate_mode = mode;
        // in head-relative mode the walk holds the source relative to the listener
        vector_node start = source();
        if (mode == 0) {
            start.x -= params_.geometry.listener_position[0];
            start.y -= params_.geometry.listener_position[1];
            start.z -= params_.geometry.listener_position[2];
        }
        for (const Case& c : cases)
            EXPECT_EQ(walk(start, c.min_order, c.max_order), c.images)
                << "mode " << mode << " orders [" << c.min_order << ", " << c.max_order << ")";
    }
}

TEST_F(BoxWalk, DirectSoundAloneMarksNoCell)
{
    EXPECT_EQ(walk(source(), 0, 1), 1);
    // The start point is rendered without claiming its lattice cell, so the bitmap stays zero when
    // no reflection is asked for.
    for (int32_t i = 0; i < area_.get()->bitmap_bytes; ++i)
        ASSERT_EQ(area_.get()->visited[i], 0) << i;
    EXPECT_GE(area_.get()->direct_distance, 0.0);
}

TEST_F(BoxWalk, WithoutABitmapOnlyTheStartIsRendered)
{
    area_.get()->visited = nullptr;
    // Without a bitmap each mirrored point counts as already visited, which leaves the order 0
    // start; a range beginning at order 1 then has nothing to render.
    EXPECT_EQ(walk(source(), 0, 4), 1);
    EXPECT_EQ(walk(source(), 1, 4), 0);
}

TEST_F(BoxWalk, DistanceCutOffStopsTheWholeWalk)
{
    // L * 343 / fs = 68.6 m from the room centre
    const vector_node far_source = point(68.61, 0.0, 0.0);
    EXPECT_EQ(walk(far_source, 0, 4), 0);
    EXPECT_EQ(area_.get()->response_extent, 0);
    // -1.0 is what remains when no direct sound was rendered, so a reader can tell it from a real
    // distance, which is never negative.
    EXPECT_EQ(area_.get()->direct_distance, -1.0);
    // This source is about 70 m from the listener at x = -1.5 but 68.5 m from the centre. That it
    // still renders shows that the limit is not taken from the listener.
    const vector_node just_inside = point(68.5, 0.0, 0.0);
    EXPECT_GE(walk(just_inside, 0, 1), 1);
}

TEST_F(BoxWalk, SourceYawIsRestoredAfterTheWalk)
{
    for (double yaw : {0.0, 30.0, -75.5, 200.0}) {
        area_.get()->source_yaw = yaw;
        params_.source_directivity = 1;
        walk(source(), 0, 4);
        // The walk mirrors the yaw along with the image, for example 30 to -30 at an x wall or to
        // 150 at a y wall, and must undo this on the way back. Repeated 180 - yaw steps can round,
        // hence the small tolerance.
        EXPECT_NEAR(area_.get()->source_yaw, yaw, 1e-12) << yaw;
    }
}

TEST(ImageOracle, CountsAndTextbookCoordinates)
{
    const double room[3] = {8.0, 5.0, 3.0}, c[3] = {1.0, 0.5, -0.2};
    const std::vector<vm3d_test::OracleImage> all = vm3d_test::oracle_images(room, c, 4);
    // Four slots suffice because the oracle's bound of 4 is exclusive.
    int per_order[4] = {};
    for (const auto& image : all)
        ++per_order[image.order];
    EXPECT_EQ(per_order[0], 1);
    EXPECT_EQ(per_order[1], 6);
    EXPECT_EQ(per_order[2], 18);
    EXPECT_EQ(per_order[3], 38);
    // first order: -s - c across the wall at -s/2, s - c across the one at +s/2
    EXPECT_DOUBLE_EQ(all[1].position[0], -8.0 - 1.0);
    EXPECT_EQ(all[1].walls, std::vector<int>{0});
    // then, depth first, x- followed by x+: s - (-s - c) = 2 s + c
    EXPECT_DOUBLE_EQ(all[2].position[0], 16.0 + 1.0);
    EXPECT_EQ(all[2].walls, (std::vector<int>{0, 1}));
}

TEST_F(BoxWalk, PeaksAtTheImageDelaysWithTheirGains)
{
    colour_walls_and_orders();
    const int max_order = 4;
    std::vector<double> expected;
    ASSERT_NO_FATAL_FAILURE(expected_peaks(max_order, &expected));
    // Both settings must give one response, since a wall's factor is equal across bands. Equal
    // band gains scale the HRIR directly and so avoid the 48-sample delay of the band filter.
    for (int32_t flat : {1, 0}) {
        SCOPED_TRACE(flat ? "flat walls, band 0 only" : "all bands, equal-band scaling");
        area_.get()->walls_flat = flat;
        EXPECT_EQ(walk(source(), 0, max_order), 1 + 6 + 18 + 38);
        expect_response(expected, 2e-6);
    }
}

TEST_F(BoxWalk, JitterFollowsTheWalkOrderAndRepeats)
{
    colour_walls_and_orders();
    params_.path_jitter = 1;
    const int max_order = 4;
    random_generator g;
    g.state = static_cast<int32_t>(area_.get()->random_seed);
    random_next(&g.last_output, &g.state, g.table, 1);
    std::vector<double> expected(kL, 0.0);
    std::vector<double> nominal(kL, 0.0);
    for (const auto& image : images(max_order)) {
        const double r = listener_distance(image.position);
        // The draw is taken for order 0 too, though its delay ignores it. Skipping it would shift
        // the jitter of all later images by one draw.
        const uint32_t u = random_next(&g.last_output, &g.state, g.table, 0);
        const double j = image.order == 0 ? 0.0 : 1.0;
        // u = 0 shortens the delay by 1 percent, u = 2147483647 lengthens it by 1 percent, and the
        // midpoint leaves it alone.
        const double delay = kRate * (r / 343.0) * (1.0 - j * (0.01 - (u * 0.02) / 2147483647.0));
        const int start = static_cast<int>(std::floor(delay + 0.5));
        const int plain = vm3d_test::nominal_start(r, kRate);
        if (image.order == 0) {
            EXPECT_EQ(start, plain);
        }
        EXPECT_GE(start, std::floor(0.99 * kRate * r / 343.0));
        EXPECT_LE(start, std::ceil(1.01 * kRate * r / 343.0));
        // Jitter moves only the arrival; the amplitude still follows from the unjittered distance.
        const double amplitude = amplitude_of(image, r);
        expected[start] += amplitude;
        nominal[plain] += amplitude;
    }
    // If no spike had moved, the comparison below would pass even for a walk that ignores
    // path_jitter.
    ASSERT_NE(expected, nominal);
    walk(source(), 0, max_order);
    expect_response(expected, 2e-6);
    const std::vector<float> first(area_.get()->response_left, area_.get()->response_left + kL);
    // walk() restarts the generator, so the second response must equal the first bit for bit.
    walk(source(), 0, max_order);
    EXPECT_EQ(std::vector<float>(area_.get()->response_left, area_.get()->response_left + kL),
              first);
}

TEST_F(BoxWalk, HigherOrderRangeTakesTheFirstDraws)
{
    // orders [3, 4): images of orders 0 to 2 are passed through without a draw
    params_.path_jitter = 1;
    random_generator g;
    g.state = static_cast<int32_t>(area_.get()->random_seed);
    random_next(&g.last_output, &g.state, g.table, 1);
    std::vector<double> expected(kL, 0.0);
    for (const auto& image : images(4)) {
        // Skipping comes before the draw, so the first order 3 image gets the first number of the
        // sequence.
        if (image.order != 3)
            continue;
        const double r = listener_distance(image.position);
        const uint32_t u = random_next(&g.last_output, &g.state, g.table, 0);
        const double delay = kRate * (r / 343.0) * (1.0 - (0.01 - (u * 0.02) / 2147483647.0));
        // Walls and orders are left uncoloured here, which reduces the amplitude to 1 / r.
        expected[static_cast<int>(std::floor(delay + 0.5))] += 1.0 / r;
    }
    EXPECT_EQ(walk(source(), 3, 4), 38);
    expect_response(expected, 2e-6);
}

TEST_F(BoxWalkLongPair, DirectivityWithTheMirroredSourceYaw)
{
    colour_walls_and_orders();
    params_.source_directivity = 1;
    const double yaw = 30.0;
    params_.source_yaw = yaw;
    const int max_order = 3;
    std::vector<double> expected(kL, 0.0);
    const double* l = params_.geometry.listener_position;
    for (const auto& image : images(max_order)) {
        if (image.order == 0)
            continue;
        // x walls negate the yaw, y walls turn it into 180 - yaw, z walls keep it
        double image_yaw = yaw;
        // The yaw is folded in wall order: 30 becomes -30 at wall 0 and then 180 + 30 = 210 at
        // wall 2.
        for (int k : image.walls)
            image_yaw = k < 2 ? -image_yaw : (k < 4 ? 180.0 - image_yaw : image_yaw);
        // The directivity angle runs from the image towards the listener, measured against the
        // mirrored facing direction; source_directivity_gain does the wrapping to one turn.
        const double angle =
            azimuth_of(l[0] - image.position[0], l[1] - image.position[1]) - image_yaw;
        double g[48];
        for (int b = 0; b < 48; ++b)
            g[b] = path_factor(image) * source_directivity_gain(angle, band_position(b));
        const double r = listener_distance(image.position);
        const double scale = params_.order_gain[image.order] / std::max(r, params_.min_distance);
        const int start = vm3d_test::nominal_start(r, kRate);
        // an impulse through the band filter is the taps: centre 48 samples late
        for (int j = 0; j < 96 && j < kHrir; ++j) {
            // f is tap j of the band filter. At j = 48 each cosine is 1, so the tap is the sum of
            // the gains divided by 48.
            double f = 0.0;
            for (int b = 0; b < 48; ++b)
                f += g[b] * std::cos(M_PI * std::abs(j - 48) * b / 48.0) / 48.0;
            if (start + j < kL)
                expected[start + j] += scale * f;
        }
    }
    // The walk mirrors the yaw held in the work area, so the parameter set above is matched here
    // before rendering.
    area_.get()->source_yaw = yaw;
    walk(source(), 1, max_order);
    expect_response(expected, 2e-6);
}

TEST_F(BoxWalk, BothCoordinateModesFindTheSameImages)
{
    // a listener near the x+ wall and a source near the x- wall: cells taken
    // relative to the listener would differ from the room's own cells
    const double source_at[3] = {-3.0, 2.0, -1.2}, listener_at[3] = {3.5, -2.0, 1.2};
    // Relative to this listener the source sits at x = -3.0 - 3.5 = -6.5, and -6.5 / 8 rounds to
    // cell -1, while in the room's own frame -3.0 / 8 rounds to cell 0.
    for (int i = 0; i < 3; ++i) {
        params_.geometry.source_position[i] = source_at[i];
        params_.geometry.listener_position[i] = listener_at[i];
    }
    area_.geometry() = params_.geometry;
    colour_walls_and_orders();
    const int max_order = 4;
    std::vector<double> expected;
    ASSERT_NO_FATAL_FAILURE(expected_peaks(max_order, &expected));
    for (int32_t mode : {2, 0}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        area_.get()->coordinate_mode = mode;
        // head-relative mode holds every image relative to the listener
        vector_node start = source();
        if (mode == 0) {
            start.x -= listener_at[0];
            start.y -= listener_at[1];
            start.z -= listener_at[2];
        }
        EXPECT_EQ(walk(start, 0, max_order), 1 + 6 + 18 + 38);
        // One expected response serves both modes because image distances depend only on the
        // offset between image and listener.
        expect_response(expected, 2e-6);
    }
}
