#include "engine/room/planar_room.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "engine/hrtf/random_generator.h"
#include "engine/room/image_tree.h"
#include "engine/room/room_response.h"
#include "engine/room/vsrc_list.h"
#include "tests/support/image_oracle.h"
#include "tests/support/leak_check.h"
#include "tests/support/planar_rooms.h"
#include "tests/support/room_fixture.h"
#include "tests/support/scratch_folder.h"

namespace {

using vm3d_test::FaceList;

struct Entry {
    int order;
    double position[3];
    std::vector<const face*> path;
};

class PlanarRoom : public testing::Test {
protected:
    static constexpr int kL = 9600, kRate = 48000, kHrir = 16, kMaxOrder = 6;
    PlanarRoom() : set_(vm3d_test::impulse_set(kHrir, kRate)), area_(kL, kHrir, kMaxOrder)
    {
        const double room[3] = {8.0, 5.0, 3.0}, source[3] = {1.0, 0.5, -0.2},
                     listener[3] = {-1.5, -0.5, 0.3};
        params_ = vm3d_test::box_room_params(kL, room, source, listener, 1, 3, kMaxOrder);
        const double ones[6] = {1, 1, 1, 1, 1, 1};
        vm3d_test::add_shoebox(shoebox_, room, ones);
        // distinct factors per wall and band, the same for walls and faces
        for (int k = 0; k < 6; ++k) {
            for (int b = 0; b < 48; ++b) {
                params_.wall_reflection[k][b] = 0.95 - 0.05 * k - 0.003 * b;
                shoebox_.at(k)->reflection[b] = params_.wall_reflection[k][b];
            }
        }
        for (int o = 0; o < 128; ++o)
            params_.order_gain[o] = 1.0 / (1.0 + 0.3 * o);
    }
    // The caller's side of a render, then the render.
    void render(const source_params& p, int32_t support, int32_t walls_flat)
    {
        area_.geometry() = p.geometry;
        area_.get()->coordinate_mode = p.coordinate_mode;
        area_.get()->walls_flat = walls_flat;
        area_.clear_for_render();
        render_room_response(&p, area_.get(), set_.get(), nullptr, support);
    }
    std::vector<float> left() const
    {
        std::vector<float> out(kL);
        for (int n = 0; n < kL; ++n)
            out[n] = area_.left(n);
        return out;
    }
    // The list build_vsrc_list makes for the params' source, head first.
    std::vector<Entry> list(const source_params& p, int32_t min_order, int32_t max_order)
    {
        work_area* w = area_.get();
        area_.geometry() = p.geometry;
        w->coordinate_mode = p.coordinate_mode;
        w->max_path_length = (static_cast<double>(kL) / kRate) * 343.0;
        vector_node source{};
        source.x = p.geometry.source_position[0];
        source.y = p.geometry.source_position[1];
        source.z = p.geometry.source_position[2];
        source.flag = 1;
        build_vsrc_list(&p, w, &source, min_order, max_order);
        EXPECT_EQ(w->tree_root, nullptr);
        std::vector<Entry> out;
        for (const image_tree_node* e = w->vsrc_list; e; e = e->next) {
            Entry entry{e->order, {e->position->x, e->position->y, e->position->z}, {}};
            for (const path_node* s = e->face_path; s; s = s->next)
                entry.path.push_back(s->face);
            EXPECT_EQ(e->first_child, nullptr);
            EXPECT_EQ(e->parent, nullptr);
            EXPECT_EQ(e->face, nullptr);
            out.push_back(entry);
        }
        free_vsrc_list(w);
        return out;
    }
    source_params planar() const
    {
        source_params p = params_;
        p.faces = shoebox_.head();
        return p;
    }
    double distance_to_listener(const double p[3]) const
    {
        const double* l = params_.geometry.listener_position;
        return std::sqrt((p[0] - l[0]) * (p[0] - l[0]) + (p[1] - l[1]) * (p[1] - l[1]) +
                         (p[2] - l[2]) * (p[2] - l[2]));
    }
    // Start sample of a path of r metres with the draw u (no draw: nominal).
    static int start_of(double r, int order, bool jitter, uint32_t u)
    {
        const double j = (jitter && order > 0) ? 1.0 : 0.0;
        const double delay = kRate * (r / 343.0) * (1.0 - j * (0.01 - (u * 0.02) / 2147483647.0));
        return static_cast<int>(std::floor(delay + 0.5));
    }

    vm3d_test::ScratchFolder scratch_;  // an empty room-hash folder
    vm3d_test::TestHrtfSet set_;
    vm3d_test::HandWorkArea area_;
    source_params params_;
    FaceList shoebox_;
};

// The wall index (0..5) of a shoebox face.
int wall_of(const FaceList& faces, const face* f)
{
    for (int k = 0; k < 6; ++k)
        if (faces.at(k) == f)
            return k;
    return -1;
}

}  // namespace

TEST_F(PlanarRoom, ShoeboxListHoldsTheBoxImages)
{
    const double* room = params_.geometry.room_size;
    for (int max_order : {3, 4}) {
        SCOPED_TRACE(testing::Message() << "max_order " << max_order);
        const std::vector<Entry> entries = list(planar(), 0, max_order);
        const std::vector<vm3d_test::OracleImage> images =
            vm3d_test::oracle_images(room, params_.geometry.source_position, max_order);
        ASSERT_EQ(entries.size(), images.size());
        std::vector<bool> used(images.size(), false);
        for (const Entry& e : entries) {
            // the path, first reflection first, mirrors the source onto the entry
            double p[3] = {params_.geometry.source_position[0], params_.geometry.source_position[1],
                           params_.geometry.source_position[2]};
            std::vector<int> walls;
            for (size_t i = 0; i < e.path.size(); ++i) {
                const int k = wall_of(shoebox_, e.path[i]);
                ASSERT_GE(k, 0);
                if (i > 0) {
                    EXPECT_NE(e.path[i], e.path[i - 1]) << "the same face twice in a row";
                }
                const double plane = (k % 2 ? 0.5 : -0.5) * room[k / 2];
                p[k / 2] = 2.0 * plane - p[k / 2];
                walls.push_back(k);
            }
            EXPECT_EQ(static_cast<int>(e.path.size()), e.order);
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(p[a], e.position[a], 1e-12);
            std::sort(walls.begin(), walls.end());
            size_t match = images.size();
            for (size_t i = 0; i < images.size(); ++i) {
                const auto& image = images[i];
                if (!used[i] && image.order == e.order &&
                    std::fabs(image.position[0] - e.position[0]) < 1e-9 &&
                    std::fabs(image.position[1] - e.position[1]) < 1e-9 &&
                    std::fabs(image.position[2] - e.position[2]) < 1e-9)
                    match = i;
            }
            ASSERT_LT(match, images.size())
                << "an image the box room does not have, order " << e.order;
            used[match] = true;
            std::vector<int> box_walls = images[match].walls;
            std::sort(box_walls.begin(), box_walls.end());
            EXPECT_EQ(walls, box_walls);
        }
    }
}

TEST_F(PlanarRoom, ShoeboxRendersLikeTheBoxRoom)
{
    struct Case {
        int32_t early, support_limit, support, walls_flat;
    };
    // per-block orders 0 to 2; set-up orders 1 to 2; bands filtered or broadband
    const Case cases[] = {{3, 6, 0, 1}, {3, 6, 0, 0}, {1, 3, 1, 1}, {1, 3, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "early " << c.early << " support " << c.support
                                        << " walls_flat " << c.walls_flat);
        params_.early_order_limit = c.early;
        params_.support_order_limit = c.support_limit;
        render(params_, c.support, c.walls_flat);
        const std::vector<float> box = left();
        const int box_draws = vm3d_test::draws_since_restart(area_.get());
        const double box_direct = area_.get()->direct_distance;
        const int32_t box_extent = area_.get()->response_extent;

        render(planar(), c.support, c.walls_flat);
        EXPECT_EQ(vm3d_test::draws_since_restart(area_.get()), box_draws);
        EXPECT_EQ(area_.get()->direct_distance, box_direct);
        EXPECT_EQ(area_.get()->response_extent, box_extent);
        EXPECT_EQ(area_.get()->vsrc_list, nullptr);
        EXPECT_EQ(area_.get()->tree_root, nullptr);
        const std::vector<float> faces = left();
        double energy = 0.0;
        for (int n = 0; n < kL; ++n) {
            ASSERT_NEAR(faces[n], box[n], 1e-6) << "sample " << n;
            energy += box[n] * box[n];
        }
        EXPECT_GT(energy, 0.0);
    }
}

TEST_F(PlanarRoom, JitterDrawsFollowTheListOrder)
{
    params_.path_jitter = 1;
    const source_params p = planar();
    const std::vector<Entry> entries = list(p, 0, 3);
    random_generator g;
    g.state = static_cast<int32_t>(area_.get()->random_seed);
    random_next(&g.last_output, &g.state, g.table, 1);
    std::vector<double> expected(kL, 0.0);
    for (const Entry& e : entries) {
        const uint32_t u = random_next(&g.last_output, &g.state, g.table, 0);
        const double r = distance_to_listener(e.position);
        double factor = params_.order_gain[e.order] / std::max(r, params_.min_distance);
        for (const face* f : e.path)
            factor *= f->reflection[0];
        expected[start_of(r, e.order, true, u)] += factor;
    }
    params_.early_order_limit = 3;
    source_params early = planar();
    render(early, 0, 1);
    EXPECT_EQ(vm3d_test::draws_since_restart(area_.get()), static_cast<int>(entries.size()));
    for (int n = 0; n < kL; ++n)
        ASSERT_NEAR(area_.left(n), expected[n], 2e-6) << "sample " << n;
}

TEST_F(PlanarRoom, TwoFacesListTheirImagesBeforeTheDirectSound)
{
    // F1 the plane z = 1, F2 the plane y = 2 (large squares); source and
    // listener on the x axis. The search accepts the root, the image across
    // F2, then the one across F1; the list renders F1's first.
    FaceList faces;
    face* f1 = vm3d_test::add_rectangle(faces, 2, 1.0, 1, -50, 50, -50, 50, 0, 0.5);
    face* f2 = vm3d_test::add_rectangle(faces, 1, 2.0, 1, -50, 50, -50, 50, 0, 0.25);
    source_params p = params_;
    p.faces = faces.head();
    p.path_jitter = 1;
    p.early_order_limit = 2;
    p.geometry.source_position[0] = -1.0, p.geometry.source_position[1] = 0.0;
    p.geometry.source_position[2] = 0.0;
    p.geometry.listener_position[0] = 1.0, p.geometry.listener_position[1] = 0.0;
    p.geometry.listener_position[2] = 0.0;

    const std::vector<Entry> entries = list(p, 0, 2);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].path, std::vector<const face*>{f1});
    EXPECT_EQ(entries[0].position[2], 2.0);
    EXPECT_EQ(entries[1].path, std::vector<const face*>{f2});
    EXPECT_EQ(entries[1].position[1], 4.0);
    EXPECT_EQ(entries[2].order, 0);
    EXPECT_TRUE(entries[2].path.empty());

    random_generator g;
    g.state = static_cast<int32_t>(area_.get()->random_seed);
    random_next(&g.last_output, &g.state, g.table, 1);
    const uint32_t u1 = random_next(&g.last_output, &g.state, g.table, 0);
    const uint32_t u2 = random_next(&g.last_output, &g.state, g.table, 0);
    const double r1 = std::sqrt(8.0), r2 = std::sqrt(20.0);
    std::vector<double> expected(kL, 0.0);
    expected[start_of(r1, 1, true, u1)] += 0.5 * p.order_gain[1] / r1;
    expected[start_of(r2, 1, true, u2)] += 0.25 * p.order_gain[1] / r2;
    expected[start_of(2.0, 0, true, 0)] += p.order_gain[0] / 2.0;  // third draw, no jitter
    render(p, 0, 1);
    EXPECT_EQ(vm3d_test::draws_since_restart(area_.get()), 3);
    EXPECT_EQ(area_.get()->direct_distance, 2.0);
    for (int n = 0; n < kL; ++n)
        ASSERT_NEAR(area_.left(n), expected[n], 2e-6) << "sample " << n;
}

TEST_F(PlanarRoom, OccludingFaceBlocksALeg)
{
    // source (-2, 0, 0), listener (2, 0, 0), a reflecting floor z = 1: its
    // image (-2, 0, 2) reflects at (0, 0, 1). Occluding panels across x, at
    // heights that meet one path only.
    struct Case {
        const char* name;
        double x, z_lo, z_hi;
        bool direct, reflection;
    };
    const Case cases[] = {
        {"no panel", 0, 0, 0, true, true},
        {"across the direct path", 0.0, -0.2, 0.2, false, true},
        {"across the leg to the floor", -1.0, 0.3, 0.7, true, false},
        {"across the leg from the floor", 1.0, 0.3, 0.7, true, false},
        {"below the reflection point", 0.0, 1.05, 1.4, true, true},
        {"ending at the source's height", -1.0, 0.0, 0.3, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaceList faces;
        face* floor = vm3d_test::add_rectangle(faces, 2, 1.0, 1, -10, 10, -10, 10, 0);
        if (c.z_hi > c.z_lo) {
            // seen from the source the panel's back: no image across it
            faces.add({{c.x, -1, c.z_lo}, {c.x, 1, c.z_lo}, {c.x, 1, c.z_hi}, {c.x, -1, c.z_hi}},
                      {-1, 0, 0}, -c.x, 1);
        }
        source_params p = params_;
        p.faces = faces.head();
        p.early_order_limit = 2;
        for (int a = 0; a < 3; ++a) {
            p.geometry.source_position[a] = a == 0 ? -2.0 : 0.0;
            p.geometry.listener_position[a] = a == 0 ? 2.0 : 0.0;
        }
        bool direct = false, reflection = false;
        for (const Entry& e : list(p, 0, 2)) {
            direct |= e.order == 0;
            reflection |= e.path == std::vector<const face*>{floor};
        }
        EXPECT_EQ(direct, c.direct);
        EXPECT_EQ(reflection, c.reflection);
        render(p, 0, 1);
        // a blocked direct sound leaves the sentinel
        EXPECT_EQ(area_.get()->direct_distance, c.direct ? 4.0 : -1.0);
    }
}

TEST_F(PlanarRoom, OrderRangesAndReach)
{
    struct Case {
        int32_t min_order, max_order;
        std::map<int, int> per_order;
    };
    const Case cases[] = {
        {0, 1, {{0, 1}}},
        {1, 1, {}},
        {1, 2, {{1, 6}}},
        {2, 3, {{2, 18}}},  // orders 0 and 1 searched through, not listed
        {0, 3, {{0, 1}, {1, 6}, {2, 18}}},
    };
    for (const Case& c : cases) {
        std::map<int, int> per_order;
        for (const Entry& e : list(planar(), c.min_order, c.max_order))
            ++per_order[e.order];
        EXPECT_EQ(per_order, c.per_order) << c.min_order << " " << c.max_order;
    }

    // an image exactly at max_path_length (343 m for L = fs) is not made
    for (double plane : {171.5, 171.4}) {
        FaceList far;
        vm3d_test::add_rectangle(far, 0, plane, 1, -10, 10, -10, 10, 0);
        source_params p = params_;
        p.faces = far.head();
        for (int a = 0; a < 3; ++a)
            p.geometry.source_position[a] = p.geometry.listener_position[a] = 0.0;
        work_area* w = area_.get();
        area_.geometry() = p.geometry;
        w->max_path_length = (48000.0 / 48000.0) * 343.0;
        const vector_node source{0, 0, 0, 1, nullptr};
        build_vsrc_list(&p, w, &source, 1, 2);
        EXPECT_EQ(w->vsrc_list != nullptr, plane < 171.5) << plane;
        free_vsrc_list(w);
    }
}

TEST_F(PlanarRoom, ListenerPointByCoordinateMode)
{
    // a floor z = 1 reflects only for a listener strictly in front of it: the
    // listener position alone is, with the offset added it is not
    FaceList faces;
    vm3d_test::add_rectangle(faces, 2, 1.0, 1, -10, 10, -10, 10, 0);
    source_params p = params_;
    p.faces = faces.head();
    p.geometry.listener_position[2] = 0.5;
    p.geometry.listener_offset[2] = 0.75;
    for (int32_t mode : {2, 0}) {
        p.coordinate_mode = mode;
        EXPECT_EQ(list(p, 1, 2).size(), mode == 2 ? 0u : 1u) << "mode " << mode;
    }
}

TEST_F(PlanarRoom, TreeSearchLeavesNothingBehind)
{
    FaceList room;
    vm3d_test::add_l_room(room, 0.8);
    source_params p = params_;
    p.faces = room.head();
    p.path_jitter = 1;
    p.early_order_limit = 1;
    p.support_order_limit = 5;
    p.geometry.source_position[0] = 1.0, p.geometry.source_position[1] = -1.5;
    p.geometry.source_position[2] = 0.2;
    p.geometry.listener_position[0] = -1.5, p.geometry.listener_position[1] = 1.0;
    p.geometry.listener_position[2] = -0.3;
    ASSERT_TRUE(vm3d_test::nothing_leaked());
    int draws = -1;
    for (int round = 0; round < 3; ++round) {
        render(p, 1, 0);
        render(p, 0, 1);
        EXPECT_EQ(area_.get()->vsrc_list, nullptr);
        EXPECT_EQ(area_.get()->tree_root, nullptr);
        EXPECT_GE(area_.get()->direct_distance, 0.0);
        const int now = vm3d_test::draws_since_restart(area_.get());
        if (draws >= 0) {
            EXPECT_EQ(now, draws);
        }
        draws = now;
    }
    EXPECT_TRUE(vm3d_test::nothing_leaked());
}
