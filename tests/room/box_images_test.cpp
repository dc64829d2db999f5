#include "engine/room/box_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/hrtf/random_generator.h"
#include "tests/support/room_fixture.h"

namespace {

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

// Number of drawing calls since the generator's restart from its seed.
int draws_since_restart(const work_area* w)
{
    random_generator g;
    g.state = static_cast<int32_t>(w->random_seed);
    random_next(&g.last_output, &g.state, g.table, 1);
    for (int n = 0; n < 100000; ++n) {
        if (g.state == w->state && g.last_output == w->last_output)
            return n;
        random_next(&g.last_output, &g.state, g.table, 0);
    }
    return -1;
}

class BoxWalk : public testing::Test {
protected:
    static constexpr int kL = 9600, kHrir = 16, kRate = 48000, kMaxOrder = 6;
    BoxWalk() : set_(vm3d_test::impulse_set(kHrir, kRate)), area_(kL, kHrir, kMaxOrder)
    {
        const double room[3] = {8.0, 5.0, 3.0}, source[3] = {1.0, 0.5, -0.2},
                     listener[3] = {-1.5, -0.5, 0.3};
        params_ = vm3d_test::box_room_params(kL, room, source, listener, 1, kMaxOrder, kMaxOrder);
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
        w->state = static_cast<int32_t>(w->random_seed);
        random_next(&w->last_output, &w->state, w->table, 1);
        const vector_node size = point(params_.geometry.room_size[0], params_.geometry.room_size[1],
                                       params_.geometry.room_size[2]);
        render_box_images(&params_, w, set_.get(), nullptr, &start, &size, gains_, 0, min_order,
                          max_order);
        return draws_since_restart(w);
    }
    vector_node source() const
    {
        const double* s = params_.geometry.source_position;
        return point(s[0], s[1], s[2]);
    }
    vm3d_test::TestHrtfSet set_;
    vm3d_test::HandWorkArea area_;
    source_params params_;
    double gains_[48];
};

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
    std::vector<uint8_t> bitmap(5 * 5 * 5 / 8 + 1, 0);

    // cell (1, -1, 0): bit (1+2)*25 + (-1+2)*5 + (0+2) = 82
    const vector_node p = point(7.0, -4.0, 1.4);
    EXPECT_EQ(lattice_visit(&p, &size, k, bitmap.data()), 0);
    EXPECT_EQ(bitmap[82 / 8], 1u << (82 % 8));
    EXPECT_EQ(lattice_visit(&p, &size, k, bitmap.data()), 1);
    const vector_node same_cell = point(9.5, -3.0, -1.0);
    EXPECT_EQ(lattice_visit(&same_cell, &size, k, bitmap.data()), 1);

    struct Case {
        const char* name;
        vector_node p;
    };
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
    EXPECT_EQ(bitmap, before);
    const vector_node centre = point(0.0, 0.0, 0.0);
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
    const Case cases[] = {{0, 1, 1}, {1, 2, 6}, {2, 3, 18}, {3, 4, 38}, {4, 5, 66},
                          {0, 4, 1 + 6 + 18 + 38}, {2, 2, 0}, {3, 1, 0}};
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
    for (int32_t i = 0; i < area_.get()->bitmap_bytes; ++i)
        ASSERT_EQ(area_.get()->visited[i], 0) << i;
    EXPECT_GE(area_.get()->direct_distance, 0.0);
}

TEST_F(BoxWalk, WithoutABitmapOnlyTheStartIsRendered)
{
    area_.get()->visited = nullptr;
    EXPECT_EQ(walk(source(), 0, 4), 1);
    EXPECT_EQ(walk(source(), 1, 4), 0);
}

TEST_F(BoxWalk, DistanceCutOffStopsTheWholeWalk)
{
    // L * 343 / fs = 68.6 m from the room centre
    const vector_node far_source = point(68.61, 0.0, 0.0);
    EXPECT_EQ(walk(far_source, 0, 4), 0);
    EXPECT_EQ(area_.get()->response_extent, 0);
    EXPECT_EQ(area_.get()->direct_distance, -1.0);
    const vector_node just_inside = point(68.5, 0.0, 0.0);
    EXPECT_GE(walk(just_inside, 0, 1), 1);
}

TEST_F(BoxWalk, SourceYawIsRestoredAfterTheWalk)
{
    for (double yaw : {0.0, 30.0, -75.5, 200.0}) {
        area_.get()->source_yaw = yaw;
        params_.source_directivity = 1;
        walk(source(), 0, 4);
        EXPECT_NEAR(area_.get()->source_yaw, yaw, 1e-12) << yaw;
    }
}
