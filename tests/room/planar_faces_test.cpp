#include "engine/room/planar_faces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/support/planar_rooms.h"

namespace {

using vm3d_test::FaceList;
using vm3d_test::Point;

const char kParallel[] = "lpi-alpha-1: collinear/degenerate case\n";

vector_node point(double x, double y, double z, uint32_t flag = 1)
{
    vector_node v{};
    v.x = x;
    v.y = y;
    v.z = z;
    v.flag = flag;
    return v;
}

// The unit square 0 <= x, y <= 1 in the plane z = 0, front side +z
// (normal (0, 0, -1), offset 0).
face* unit_square(FaceList& list, int32_t occluding = 0)
{
    return list.add({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 0, -1}, 0.0, occluding);
}

// A square panel of the plane x = at, y and z in [lo, hi].
face* panel_at_x(FaceList& list, double at, double lo, double hi, int32_t occluding)
{
    return vm3d_test::add_rectangle(list, 0, at, 1, lo, hi, lo, hi, occluding);
}

std::string captured(const std::function<void()>& body)
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(MirrorAcrossFace, ImagesOnlyInFront)
{
    FaceList list;
    face* f = unit_square(list);
    struct Case {
        vector_node p;
        bool image;
        double z;
    };
    const Case cases[] = {
        {point(0.3, 0.6, 1.25, 0), true, -1.25},  // 1.25 in front: 1.25 behind, flag kept
        {point(5.0, -2.0, 0.5), true, -0.5},      // beyond the polygon: the plane counts
        {point(0.3, 0.6, 0.0), false, 0.0},       // on the plane
        {point(0.3, 0.6, -0.1), false, 0.0},      // behind
        {point(0.3, NAN, 1.0), false, 0.0},       // not a number
    };
    for (const Case& c : cases) {
        vector_node* image = mirror_across_face(&c.p, f);
        ASSERT_EQ(image != nullptr, c.image) << c.p.z;
        if (image) {
            EXPECT_EQ(image->x, c.p.x);
            EXPECT_EQ(image->y, c.p.y);
            EXPECT_EQ(image->z, c.z);
            EXPECT_EQ(image->flag, c.p.flag);
            EXPECT_EQ(image->next, nullptr);
        }
        std::free(image);
    }
    const vector_node p = point(0, 0, 1);
    EXPECT_EQ(mirror_across_face(&p, nullptr), nullptr);
}

TEST(LineFace, ParameterPointAndParallelLine)
{
    FaceList list;
    face* f = unit_square(list);
    const vector_node p0 = point(0.5, 0.5, 2.0), down = point(0.0, 0.0, -4.0, 0);
    EXPECT_EQ(captured([&] { EXPECT_DOUBLE_EQ(line_face_alpha(&p0, &down, f), 0.5); }), "");
    vector_node* hit = line_face_point(&p0, &down, f);
    EXPECT_DOUBLE_EQ(hit->z, 0.0);
    EXPECT_EQ(hit->flag, 0u);  // the flag of the direction
    std::free(hit);

    // |normal . D| below 1e-7 is parallel: message, -1, the point p0 - D
    const vector_node along = point(1.0, 2.0, 0.9e-7);
    std::string out = captured([&] { EXPECT_EQ(line_face_alpha(&p0, &along, f), -1.0); });
    EXPECT_EQ(out, kParallel);
    out = captured([&] {
        vector_node* q = line_face_point(&p0, &along, f);
        EXPECT_DOUBLE_EQ(q->x, -0.5);
        EXPECT_DOUBLE_EQ(q->y, -1.5);
        std::free(q);
    });
    EXPECT_EQ(out, kParallel);
    const vector_node steep = point(1.0, 2.0, 1.1e-7);
    EXPECT_EQ(captured([&] { line_face_alpha(&p0, &steep, f); }), "");
}

TEST(PointInFace, InsideBoundaryAndOutside)
{
    FaceList list;
    face* f = unit_square(list);
    face* reversed = list.add({{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}, {0, 0, 1}, 0.0, 0);
    struct Case {
        const char* name;
        vector_node p;
        int32_t inside;
    };
    const Case cases[] = {
        {"centre", point(0.5, 0.5, 0), 1},
        {"near a corner", point(0.999, 0.001, 0), 1},
        {"on an edge", point(0.5, 0.0, 0), 1},
        {"on a vertex", point(1.0, 1.0, 0), 1},
        {"beyond an edge", point(0.5, -0.001, 0), 0},
        {"on an edge's extension", point(2.0, 0.0, 0), 0},
        {"far away", point(-7.0, 3.0, 0), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(point_in_face(&c.p, f), c.inside) << c.name;
        EXPECT_EQ(point_in_face(&c.p, reversed), c.inside) << c.name << ", other turning order";
    }
    face* empty = list.add({}, {0, 0, 1}, 0.0, 0);
    const vector_node anywhere = point(-40.0, 9.0, 3.0);
    EXPECT_EQ(point_in_face(&anywhere, empty), 1);
}

TEST(LineHitsFace, WholeLineCounts)
{
    FaceList list;
    face* f = unit_square(list);
    struct Case {
        const char* name;
        vector_node a, b;
        int32_t hits;
        bool parallel;
    };
    const Case cases[] = {
        {"through the square", point(0.5, 0.5, 1), point(0.5, 0.5, -1), 1, false},
        {"beyond both ends", point(0.5, 0.5, 3), point(0.5, 0.5, 2), 1, false},
        {"past the square", point(1.5, 0.5, 1), point(1.5, 0.5, -1), 0, false},
        // parallel: the point b - (a - b) = (0.5, 0.5, 0) is tested
        {"parallel, b - D inside", point(1.5, 1.5, 0), point(1.0, 1.0, 0), 1, true},
        {"parallel, b - D outside", point(0.5, 0.5, 0), point(1.0, 1.0, 0), 0, true},
    };
    for (const Case& c : cases) {
        const std::string out =
            captured([&] { EXPECT_EQ(line_hits_face(&c.a, &c.b, f), c.hits) << c.name; });
        EXPECT_EQ(out, c.parallel ? kParallel : "") << c.name;
    }
    const vector_node a = point(9, 9, 9), b = point(8, 8, 8);
    EXPECT_EQ(line_hits_face(&a, &b, nullptr), 1);
}

TEST(SegmentPartHitsFace, BoundsByPlanesEndsExcluded)
{
    FaceList list;
    face* g = panel_at_x(list, 0.0, -1.0, 1.0, 1);
    face* lo_plane = panel_at_x(list, -1.0, -1.0, 1.0, 0);
    face* hi_plane = panel_at_x(list, 1.0, -1.0, 1.0, 0);
    face* beyond = panel_at_x(list, 3.0, -1.0, 1.0, 0);
    face* parallel = vm3d_test::add_rectangle(list, 1, 5.0, 1, -1.0, 1.0, -1.0, 1.0, 0);
    // from b = (-2, 0, 0) towards a = (2, 0, 0): g at alpha 0.5
    const vector_node a = point(2, 0, 0), b = point(-2, 0, 0);
    const vector_node a_on_g = point(0, 0, 0), b_off = point(-2, 2, 0), a_off = point(2, 2, 0);
    struct Case {
        const char* name;
        const vector_node *a, *b;
        const face *lo, *hi;
        int32_t hits;
    };
    const Case cases[] = {
        {"whole segment", &a, &b, nullptr, nullptr, 1},
        {"segment ends on g's plane", &a_on_g, &b, nullptr, nullptr, 0},
        {"between x = -1 and x = 1", &a, &b, lo_plane, hi_plane, 1},
        {"between x = 1 and x = 3", &a, &b, hi_plane, beyond, 0},
        {"the bounds reversed", &a, &b, hi_plane, lo_plane, 0},
        {"outside g's polygon", &a_off, &b_off, nullptr, nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(segment_part_hits_face(c.a, c.b, g, c.lo, c.hi), c.hits) << c.name;

    // g being a bound, or null, answers 0 without computing anything
    EXPECT_EQ(captured([&] {
                  EXPECT_EQ(segment_part_hits_face(&a, &b, parallel, parallel, nullptr), 0);
                  EXPECT_EQ(segment_part_hits_face(&a, &b, parallel, nullptr, parallel), 0);
                  EXPECT_EQ(segment_part_hits_face(&a, &b, nullptr, nullptr, nullptr), 0);
              }),
              "");
    // a parallel g prints twice; alpha -1 lies inside (lo, hi) only when lo < -1
    const std::string twice = std::string(kParallel) + kParallel;
    EXPECT_EQ(
        captured([&] { EXPECT_EQ(segment_part_hits_face(&a, &b, parallel, nullptr, nullptr), 0); }),
        twice);
    // g in the plane y = 0 that holds the line: its point b - D = (-6, 0, 0)
    // counts once a bound lies below alpha -1 (the plane x = -7, alpha -1.25)
    face* holding = vm3d_test::add_rectangle(list, 1, 0.0, 1, -1.0, 1.0, -7.0, -5.0, 1);
    face* far_lo = panel_at_x(list, -7.0, -1.0, 1.0, 0);
    EXPECT_EQ(
        captured([&] { EXPECT_EQ(segment_part_hits_face(&a, &b, holding, far_lo, nullptr), 1); }),
        twice);
    EXPECT_EQ(
        captured([&] { EXPECT_EQ(segment_part_hits_face(&a, &b, holding, lo_plane, nullptr), 0); }),
        twice);
}

TEST(SegmentOccluded, OnlyOccludingFacesOtherThanTheBounds)
{
    FaceList list;
    face* reflecting = panel_at_x(list, -0.5, -1.0, 1.0, 0);
    face* wall = panel_at_x(list, 0.5, -1.0, 1.0, 1);
    source_params params{};
    const vector_node a = point(2, 0, 0), b = point(-2, 0, 0);
    EXPECT_EQ(segment_occluded(&params, &a, &b, nullptr, nullptr), 0);  // no faces
    params.faces = list.head();
    EXPECT_EQ(segment_occluded(&params, &a, &b, nullptr, nullptr), 1);
    EXPECT_EQ(segment_occluded(&params, &a, &b, wall, nullptr), 0);
    EXPECT_EQ(segment_occluded(&params, &a, &b, nullptr, wall), 0);
    wall->occluding = 0;
    EXPECT_EQ(segment_occluded(&params, &a, &b, nullptr, nullptr), 0);
    reflecting->occluding = 7;  // any non-zero value occludes
    EXPECT_EQ(segment_occluded(&params, &a, &b, nullptr, nullptr), 1);
}

TEST(ComputePolygonPlane, NormalOffsetAndErrors)
{
    FaceList list;
    face* f = list.add({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {9, 9, 9}, 5.0, 0);
    ASSERT_EQ(compute_polygon_plane(f), ENGINE_SUCCESS);
    EXPECT_DOUBLE_EQ(f->normal->x, 0.0);
    EXPECT_DOUBLE_EQ(f->normal->y, 0.0);
    EXPECT_DOUBLE_EQ(f->normal->z, -1.0);
    EXPECT_DOUBLE_EQ(f->offset, 0.0);
    // a second plane replaces (and releases) the first normal
    f->vertices->z = 2.0;
    f->vertices->next->z = 2.0;
    f->vertices->next->next->z = 2.0;
    ASSERT_EQ(compute_polygon_plane(f), ENGINE_SUCCESS);
    EXPECT_DOUBLE_EQ(f->offset, -2.0);

    EXPECT_EQ(compute_polygon_plane(nullptr), NULL_ARGUMENT);
    face* two = list.add({{0, 0, 0}, {1, 0, 0}}, {0, 1, 0}, 3.0, 0);
    const vector_node* before = two->normal;
    EXPECT_EQ(compute_polygon_plane(two), INVALID_POLYGON);
    EXPECT_EQ(two->normal, before);
    EXPECT_EQ(two->offset, 3.0);
}

TEST(ComputePolygonPlane, RoomFacesFrontTheRoom)
{
    // every face of the hand-made rooms has its front inside the room
    FaceList rooms;
    const double room[3] = {8.0, 5.0, 3.0}, factors[6] = {1, 1, 1, 1, 1, 1};
    vm3d_test::add_shoebox(rooms, room, factors);
    vm3d_test::add_l_room(rooms, 1.0);
    for (size_t i = 0; i < rooms.size(); ++i) {
        face* f = rooms.at(i);
        const vector_node hand = *f->normal;
        const double hand_offset = f->offset;
        ASSERT_EQ(compute_polygon_plane(f), ENGINE_SUCCESS);
        EXPECT_NEAR(f->normal->x, hand.x, 1e-15) << "face " << i;
        EXPECT_NEAR(f->normal->y, hand.y, 1e-15) << "face " << i;
        EXPECT_NEAR(f->normal->z, hand.z, 1e-15) << "face " << i;
        EXPECT_NEAR(f->offset, hand_offset, 1e-15) << "face " << i;
    }
}
