/*
 * Checks render_room_response as a whole: which image orders a pass renders, how it uses the
 * random generator, what it writes into the occluder record and which samples reach the response.
 * The fixture uses an HRTF set of impulses, so an image at distance r should leave a single sample
 * of height 1 / r at its delay. Its render helper prepares the work area before the call, because
 * the renderer adds to the buffers it finds. The last test goes through the engine's prepare and
 * cleanup calls instead and does that setup itself.
 */
#include "engine/room/room_response.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/room/vsrc_render.h"
#include "tests/support/image_oracle.h"
#include "tests/support/room_fixture.h"
#include "tests/support/test_params.h"

namespace {

class RoomResponse : public testing::Test {
protected:
    static constexpr int kL = 4800, kHrir = 16, kRate = 48000, kMaxOrder = 6;
    RoomResponse() : set_(vm3d_test::impulse_set(kHrir, kRate)), area_(kL, kHrir, kMaxOrder)
    {
        // Positions are relative to the room centre, so the x walls stand at -4 and 4. The direct
        // path is (-2.5, -1.0, 0.5) long, which is sqrt(7.5) = 2.739 m, or 383 samples at 343 m/s.
        const double room[3] = {8.0, 5.0, 3.0}, source[3] = {1.0, 0.5, -0.2},
                     listener[3] = {-1.5, -0.5, 0.3};
        params_ = vm3d_test::box_room_params(kL, room, source, listener, 2, 4, kMaxOrder);
    }
    // The caller's side of a render: geometry, mode, walls_flat, clearing.
    void render(int32_t support, int32_t walls_flat = 1)
    {
        // Tests change params_.geometry, not the work area's copy, which is overwritten here. The
        // default walls_flat of 1 leaves out the band filter and keeps an image to one impulse.
        area_.geometry() = params_.geometry;
        area_.get()->coordinate_mode = params_.coordinate_mode;
        area_.get()->walls_flat = walls_flat;
        // Clearing has to come before the render: samples are added to what the buffers hold, and
        // direct_distance stays at -1 when no direct sound is rendered.
        area_.clear_for_render();
        render_room_response(&params_, area_.get(), set_.get(), nullptr, support);
    }
    vm3d_test::TestHrtfSet set_;
    vm3d_test::HandWorkArea area_;
    source_params params_;
};

void set_vertices(occluder* o, int count, const double (*v)[3])
{
    for (int i = 0; i < count; ++i) {
        o->vertex_x[i] = v[i][0];
        o->vertex_y[i] = v[i][1];
        o->vertex_z[i] = v[i][2];
    }
}

}  // namespace

// With support 0 the orders below early_order_limit are rendered, and with support 1 those from
// early_order_limit up to, but not including, support_order_limit. A box has 4n^2 + 2 images of
// order n, so 6, 18 and 38 for orders 1 to 3. Limits 2 and 4 therefore give 1 + 6 = 7 images in
// the first pass and 18 + 38 = 56 in the second.
TEST_F(RoomResponse, OrderRangesAndRestartedGenerator)
{
    struct Case {
        int32_t early, support_limit, support;
        int images;
        bool direct;
    };
    // An early limit equal to or above the support limit leaves the second pass empty, and an
    // early limit of 0 drops even the direct sound.
    const Case cases[] = {
        {2, 4, 0, 1 + 6, true}, {1, 4, 0, 1, true},  {2, 4, 1, 18 + 38, false},
        {4, 4, 1, 0, false},    {5, 4, 1, 0, false}, {0, 4, 0, 0, false},
    };
    for (const Case& c : cases) {
        params_.early_order_limit = c.early;
        params_.support_order_limit = c.support_limit;
        // a generator left anywhere restarts from the seed
        area_.get()->state = 777;
        render(c.support);
        // render_vsrc draws once per call, even for a blocked or overlong path, so the draws since
        // the restart count the images handed to it.
        EXPECT_EQ(vm3d_test::draws_since_restart(area_.get()), c.images)
            << c.early << " " << c.support;
        EXPECT_EQ(area_.get()->direct_distance >= 0.0, c.direct);
        if (c.images == 0) {
            EXPECT_EQ(area_.get()->response_extent, 0);
        }
    }
}

TEST_F(RoomResponse, SourceBeyondTheResponseRendersNothing)
{
    // just beyond 34.3 m = L * 343 / fs from the room centre; the listener stands next to it
    params_.geometry.room_size[0] = 80.0;
    // The room is widened so that the source still lies inside it. Its x alone is 34.31 * 48000 /
    // 343 = 4801 samples from the centre, past the 4800 of the response, although the listener is
    // about 1.2 m away. Zero draws show that it is dropped before render_vsrc.
    params_.geometry.source_position[0] = 34.31;
    params_.geometry.listener_position[0] = 34.0;
    render(0);
    EXPECT_EQ(area_.get()->direct_distance, -1.0);
    EXPECT_EQ(area_.get()->response_extent, 0);
    EXPECT_EQ(vm3d_test::draws_since_restart(area_.get()), 0);
}

TEST_F(RoomResponse, SourceYawIsSetFromTheSettings)
{
    params_.source_directivity = 1;
    params_.source_yaw = 42.0;
    // The helper does not copy the yaw, so this old value survives unless render_room_response
    // writes the field itself.
    area_.get()->source_yaw = -3.0;
    render(0, 0);
    EXPECT_NEAR(area_.get()->source_yaw, 42.0, 1e-12);
}

TEST_F(RoomResponse, HeadRelativeModeMovesTheSource)
{
    // In mode 0 the listener position drops out and distances run from listener_offset: (1.0, 0.5,
    // -0.2) - (0.25, -1.0, 0.5) = (0.75, 1.5, -0.7), which is 1.817 m. An early limit of 1 leaves
    // just the direct sound.
    params_.coordinate_mode = 0;
    params_.early_order_limit = 1;
    const double offset[3] = {0.25, -1.0, 0.5};
    std::memcpy(params_.geometry.listener_offset, offset, sizeof(offset));
    render(0);
    const double* s = params_.geometry.source_position;
    const double dx = s[0] - offset[0], dy = s[1] - offset[1], dz = s[2] - offset[2];
    EXPECT_NEAR(area_.get()->direct_distance, std::sqrt(dx * dx + dy * dy + dz * dz), 1e-12);

    // with a rotation and a translation: |R^T (s - offset) + t|
    params_.geometry.listener_orientation[0] = 0.7;
    params_.geometry.listener_orientation[2] = -0.4;
    // A rotation alone keeps the distance unchanged; the translation added after it is what makes
    // the check depend on the angles.
    params_.geometry.translation[1] = 0.3;
    render(0);
    double moved[3];
    head_relative_point(&params_.geometry, s, offset, moved);
    EXPECT_NEAR(area_.get()->direct_distance,
                std::sqrt(moved[0] * moved[0] + moved[1] * moved[1] + moved[2] * moved[2]), 1e-12);
}

TEST_F(RoomResponse, OccluderWorkingCopyAndPlane)
{
    std::unique_ptr<occluder> o(new occluder);
    std::memset(o.get(), 0, sizeof(occluder));
    params_.occluder = o.get();
    struct Case {
        const char* name;
        double v[3][3];
        double normal[3];
    };
    // The normal points against the right-hand rule: edges (1, 0, 0) and (0, 1, 0) have the cross
    // product (0, 0, 1), yet (0, 0, -1) is expected. Reversing the vertices flips it. The offset
    // is the normal times the first vertex, so -2 / sqrt(3) = -1.155 when tilted.
    const Case cases[] = {
        {"counter-clockwise", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 0, -1}},
        {"clockwise", {{1, 1, 0}, {1, 0, 0}, {0, 0, 0}}, {0, 0, 1}},
        {"tilted",
         {{0, 0, 2}, {2, 0, 0}, {0, 2, 0}},
         {-1 / std::sqrt(3.0), -1 / std::sqrt(3.0), -1 / std::sqrt(3.0)}},
    };
    for (const Case& c : cases) {
        o->vertex_count = 3;
        set_vertices(o.get(), 3, c.v);
        for (int i = 3; i < 16; ++i)
            o->vertex_x[i] = 100.0 + i;  // slots past the count are copied too
        render(0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(o->normal[i], c.normal[i], 1e-15) << c.name;
            EXPECT_EQ(o->working_x[i], c.v[i][0]);
        }
        EXPECT_NEAR(o->offset,
                    c.normal[0] * c.v[0][0] + c.normal[1] * c.v[0][1] + c.normal[2] * c.v[0][2],
                    1e-15)
            << c.name;
        for (int i = 3; i < 16; ++i)
            EXPECT_EQ(o->working_x[i], 100.0 + i);
    }
}

TEST_F(RoomResponse, OccluderInHeadRelativeModeWithAnyVertexCount)
{
    std::unique_ptr<occluder> o(new occluder);
    std::memset(o.get(), 0, sizeof(occluder));
    for (int i = 0; i < 16; ++i) {
        o->vertex_x[i] = std::cos(0.4 * i);
        o->vertex_y[i] = std::sin(0.4 * i);
        o->vertex_z[i] = 1.0 + 0.01 * i;
    }
    params_.occluder = o.get();
    params_.coordinate_mode = 0;
    params_.geometry.listener_offset[0] = 0.5;
    params_.geometry.listener_orientation[1] = 0.3;
    params_.geometry.translation[2] = -0.2;
    // The count is held to 0..16 for the transform: -5 moves no slot, while 17 and 1 << 30 move
    // the 16 that exist. Slots from the held count upward are copied unchanged.
    for (int32_t count : {-5, 0, 2, 3, 16, 17, 1 << 30}) {
        o->vertex_count = count;
        // Without this reset, the result of the previous count could pass for a fresh copy.
        std::memset(o->working_x, 0, sizeof(o->working_x));
        std::memset(o->working_y, 0, sizeof(o->working_y));
        std::memset(o->working_z, 0, sizeof(o->working_z));
        render(0);
        const int moved = count < 0 ? 0 : (count > 16 ? 16 : count);
        for (int i = 0; i < 16; ++i) {
            const double v[3] = {o->vertex_x[i], o->vertex_y[i], o->vertex_z[i]};
            double expected[3] = {v[0], v[1], v[2]};
            if (i < moved)
                head_relative_point(&params_.geometry, v, params_.geometry.listener_offset,
                                    expected);
            EXPECT_NEAR(o->working_x[i], expected[0], 1e-15) << count << " slot " << i;
            EXPECT_NEAR(o->working_y[i], expected[1], 1e-15) << count << " slot " << i;
            EXPECT_NEAR(o->working_z[i], expected[2], 1e-15) << count << " slot " << i;
        }
    }
}

TEST_F(RoomResponse, CollinearOccluderGetsANotANumberPlaneAndBlocksNothing)
{
    occluder o;
    std::memset(&o, 0, sizeof(o));
    // The first three vertices lie on one line, so their cross product is zero and normalising it
    // divides 0 by 0. The fourth gives the polygon an area that contains (0.2, 0.2), so the path
    // below misses because of the plane and not because of the outline.
    const double v[4][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}};
    o.vertex_count = 4;
    set_vertices(&o, 4, v);
    params_.occluder = &o;
    render(0);
    EXPECT_TRUE(std::isnan(o.normal[0]) && std::isnan(o.offset));
    const vector_node from = {0.2, 0.2, -1.0, 1, nullptr}, d = {0.0, 0.0, 2.0, 1, nullptr};
    EXPECT_EQ(occluder_blocks_path(&o, &from, &d), 0);
}

// Whether the segment a-b crosses the rectangle x = plane_x, |y| <= half_y,
// |z - centre_z| <= half_z.
static bool crosses_rectangle(const double a[3], const double b[3], double plane_x, double half_y,
                              double centre_z, double half_z)
{
    // An end on the plane gives a product of 0 and counts as a crossing. With both ends on it t is
    // 0 / 0, and the comparisons with not-a-number at the end return false.
    if ((a[0] - plane_x) * (b[0] - plane_x) > 0.0)
        return false;
    const double t = (plane_x - a[0]) / (b[0] - a[0]);
    const double y = a[1] + t * (b[1] - a[1]), z = a[2] + t * (b[2] - a[2]);
    return std::fabs(y) <= half_y && std::fabs(z - centre_z) <= half_z;
}

TEST_F(RoomResponse, OccluderRemovesTheDirectSoundAndTheImagesBehindIt)
{
    // a rectangle in the plane x = -0.25 between source and listener
    occluder o;
    std::memset(&o, 0, sizeof(o));
    // The direct path meets the plane at t = 0.5 with y = 0 and z = 0.05, inside the rectangle.
    // The image across x+ stands at x = 8 - 1 = 7 and crosses at y = -0.35, z = 0.23. The image
    // across y+ crosses at y = 2 and passes beside it.
    const double v[4][3] = {
        {-0.25, -1.0, -0.6}, {-0.25, 1.0, -0.6}, {-0.25, 1.0, 0.6}, {-0.25, -1.0, 0.6}};
    o.vertex_count = 4;
    set_vertices(&o, 4, v);
    params_.early_order_limit = 2;
    const double* l = params_.geometry.listener_position;
    std::vector<double> open(kL, 0.0), occluded(kL, 0.0);
    int blocked = 0;
    for (const auto& image : vm3d_test::oracle_images(params_.geometry.room_size,
                                                      params_.geometry.source_position, 2)) {
        const double* p = image.position;
        const double r = std::sqrt((p[0] - l[0]) * (p[0] - l[0]) + (p[1] - l[1]) * (p[1] - l[1]) +
                                   (p[2] - l[2]) * (p[2] - l[2]));
        const int start = vm3d_test::nominal_start(r, kRate);
        open[start] += 1.0 / r;
        if (crosses_rectangle(p, l, -0.25, 1.0, 0.0, 0.6)) {
            ++blocked;
            if (image.order == 0) {
                const double direct = std::sqrt(2.5 * 2.5 + 1.0 + 0.25);
                EXPECT_EQ(start, vm3d_test::nominal_start(direct, kRate));
            }
            continue;
        }
        occluded[start] += 1.0 / r;
    }
    ASSERT_EQ(blocked, 2);  // the direct sound and the image across x+
    for (occluder* attached : {static_cast<occluder*>(nullptr), &o}) {
        params_.occluder = attached;
        render(0);
        const std::vector<double>& expected = attached ? occluded : open;
        for (int n = 0; n < kL; ++n)
            ASSERT_NEAR(area_.left(n), expected[n], 2e-6) << "sample " << n;
        EXPECT_GE(area_.get()->direct_distance, 0.0);  // recorded although blocked
        // Blocked images are counted too, so attaching an occluder does not shift the random
        // sequence for the images that follow.
        EXPECT_EQ(vm3d_test::draws_since_restart(area_.get()), 7);
    }
}

TEST_F(RoomResponse, SameSeedSameResponseNewSeedOnlyMovesReflections)
{
    params_.path_jitter = 1;
    params_.early_order_limit = 3;
    render(0);
    const std::vector<float> first(area_.get()->response_left, area_.get()->response_left + kL);
    render(0);
    EXPECT_EQ(std::vector<float>(area_.get()->response_left, area_.get()->response_left + kL),
              first);
    // The seed lives in the work area and is read again at the restart in the next render, so
    // changing it here is enough to change the jitter.
    area_.get()->random_seed += 1;
    render(0);
    const std::vector<float> other(area_.get()->response_left, area_.get()->response_left + kL);
    EXPECT_NE(other, first);
    // the direct sound stays where it was
    const double* s = params_.geometry.source_position;
    const double* l = params_.geometry.listener_position;
    const double r = std::sqrt((s[0] - l[0]) * (s[0] - l[0]) + (s[1] - l[1]) * (s[1] - l[1]) +
                               (s[2] - l[2]) * (s[2] - l[2]));
    // The raw buffers are time-reversed: sample n sits at kL - 1 - n, so the direct sound at 383
    // is read from index 4416.
    const int direct = vm3d_test::nominal_start(r, kRate);
    EXPECT_EQ(other[kL - 1 - direct], first[kL - 1 - direct]);
    EXPECT_NEAR(first[kL - 1 - direct], 1.0 / r, 1e-6);
}

TEST(RoomResponsePrepared, RendersIntoAPreparedWorkArea)
{
    const int32_t kB = 256, kL = 4096, kRate = 48000;
    vm3d_test::TestHrtfSet set(vm3d_test::impulse_set(32, kRate));
    source_params params = vm3d_test::default_room_params(kB, kL);
    params.path_jitter = 0;
    params.max_order = 6;
    params.early_order_limit = 4;
    params.support_order_limit = 6;
    work_area work;
    std::memset(&work, 0, sizeof(work));
    ASSERT_EQ(_luengine_prepare_work_area(&params, &work, set.get(), nullptr), 0);

    // the band table of the preparation is the one the filter expects
    vm3d_test::HandWorkArea hand(kL, 32, 6);
    EXPECT_EQ(std::memcmp(work.band_basis, hand.get()->band_basis, sizeof(float) * 96 * 48), 0);

    *work.current_geometry = params.geometry;
    work.coordinate_mode = params.coordinate_mode;
    work.walls_flat = 1;
    std::memset(work.response_left, 0, sizeof(float) * kL);
    std::memset(work.response_right, 0, sizeof(float) * kL);
    std::memset(work.visited, 0, work.bitmap_bytes);
    work.response_extent = 0;
    work.direct_distance = -1.0;
    render_room_response(&params, &work, set.get(), nullptr, 0);

    const double* l = params.geometry.listener_position;
    std::vector<double> expected(kL, 0.0);
    int32_t extent = 0;
    for (const auto& image :
         vm3d_test::oracle_images(params.geometry.room_size, params.geometry.source_position, 4)) {
        const double* p = image.position;
        const double r = std::sqrt((p[0] - l[0]) * (p[0] - l[0]) + (p[1] - l[1]) * (p[1] - l[1]) +
                                   (p[2] - l[2]) * (p[2] - l[2]));
        // The minimum distance limits the level, while the start sample comes from the true
        // distance. The level also falls by 0.9 per order, so a third-order image is scaled by
        // 0.729.
        const double m = std::max(r, params.min_distance);
        const int start = vm3d_test::nominal_start(r, kRate);
        ASSERT_LT(start, kL);
        expected[start] += std::pow(0.9, image.order) / std::sqrt(m * m + 0.25 * 0.25);
        extent = std::max(extent, start + 32);
    }
    for (int n = 0; n < kL; ++n) {
        ASSERT_NEAR(work.response_left[kL - 1 - n], expected[n], 2e-6) << "sample " << n;
        ASSERT_EQ(work.response_right[kL - 1 - n], work.response_left[kL - 1 - n]);
    }
    EXPECT_EQ(work.response_extent, extent);
    EXPECT_EQ(_luengine_cleanup_work_area(&params, &work), 0);
}
