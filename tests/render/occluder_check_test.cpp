/*
 * Runs _luengine_check_occluder over a table of polygons and compares the return code, the plane
 * it stores and the rest of the record with what each row expects. Each row gets a fresh record
 * filled with markers and a copy taken before the call, so both a wrong result and a stray write
 * show up. The rows also pin down which failure wins when a polygon has several defects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "vellamore3d/engine.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Vertex {
    double x, y, z;
};

// A record with the given vertices; the plane and the working copy hold
// markers so that any write to them shows.
occluder make_occluder(int32_t count, const std::vector<Vertex>& vertices)
{
    occluder o;
    // Zeroes the slots past the given vertices too; the test later compares whole records byte by
    // byte.
    std::memset(&o, 0, sizeof(o));
    o.vertex_count = count;
    // The count is stored as given and may disagree with the vertices: the row with count 17
    // supplies only four.
    for (size_t i = 0; i < vertices.size() && i < OCCLUDER_MAX_VERTICES; ++i) {
        o.vertex_x[i] = vertices[i].x;
        o.vertex_y[i] = vertices[i].y;
        o.vertex_z[i] = vertices[i].z;
    }
    // No component of a unit normal can reach 42, so a leftover marker cannot pass for a result.
    o.normal[0] = o.normal[1] = o.normal[2] = 42.0;
    o.offset = 42.0;
    for (int i = 0; i < OCCLUDER_MAX_VERTICES; ++i)
        o.working_x[i] = o.working_y[i] = o.working_z[i] = 7.0;
    return o;
}

const std::vector<Vertex> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const std::vector<Vertex> kSquareReversed = {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}};

struct Case {
    const char* name;
    int32_t count;
    std::vector<Vertex> vertices;
    int32_t expected;
    // True also for the NONPLANAR_OCCLUDER rows: the plane is stored before the remaining vertices
    // are measured against it. The other failures must leave it alone.
    bool plane_written;
    double normal[3];
    // Dot product of the normal with a vertex on the plane: normal (0, 0, -1) and vertex (0, 0, 2)
    // give -2.
    double offset;
};

TEST(CheckOccluder, Cases)
{
    const double s = 1.0 / std::sqrt(3.0);
    // Sixteen points of the plane x + y + z = 1.
    std::vector<Vertex> tilted = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 3; i < 16; ++i) {
        // For i = 15 this gives (1.5, 0.75, -1.25), which again sums to 1.
        const double a = 0.1 * i, b = 0.05 * i;
        tilted.push_back({a, b, 1.0 - a - b});
    }
    // Works on a copy of the list, so kSquare stays intact. An index past the end grows the list:
    // index 4 turns the square into five vertices.
    auto with = [](std::vector<Vertex> v, size_t i, Vertex p) {
        v.resize(std::max(v.size(), i + 1));
        v[i] = p;
        return v;
    };
    // The expected codes fix the order of the checks: count, then NaN within the count, then the
    // cross product of the first three vertices, then planarity. The normal points against the
    // right-handed cross product of the first two edges: (1, 0, 0) and (0, 1, 0) give (0, 0, -1).
    // The limits on e are not symmetric, since -1e-7 passes and +1e-7 does not; reversing the
    // turning order flips the normal, and with it the height that yields a given e.
    const Case cases[] = {
        {"count 2, with a NaN", 2, with(kSquare, 0, {kNaN, 0, 0}), INVALID_OCCLUDER, false, {}, 0},
        {"count 17", 17, kSquare, INVALID_OCCLUDER, false, {}, 0},
        {"count 0", 0, kSquare, INVALID_OCCLUDER, false, {}, 0},
        {"count negative", -3, kSquare, INVALID_OCCLUDER, false, {}, 0},
        {"NaN in z of vertex 1", 4, with(kSquare, 1, {1, 0, kNaN}), NOT_A_NUMBER, false, {}, 0},
        {"NaN in x of the last vertex",
         4,
         with(kSquare, 3, {kNaN, 1, 0}),
         NOT_A_NUMBER,
         false,
         {},
         0},
        {"NaN before a degenerate start",
         3,
         {{0, 0, 0}, {1, 0, 0}, {2, 0, kNaN}},
         NOT_A_NUMBER,
         false,
         {},
         0},
        {"NaN in the slot after the count",
         4,
         with(kSquare, 4, {kNaN, kNaN, kNaN}),
         0,
         true,
         {0, 0, -1},
         0},
        {"square", 4, kSquare, 0, true, {0, 0, -1}, 0},
        {"square, other turning order", 4, kSquareReversed, 0, true, {0, 0, 1}, 0},
        {"triangle", 3, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0, true, {0, 0, -1}, 0},
        {"plane away from the origin",
         3,
         {{0, 0, 2}, {1, 0, 2}, {1, 1, 2}},
         0,
         true,
         {0, 0, -1},
         -2},
        {"sixteen vertices on a tilted plane", 16, tilted, 0, true, {-s, -s, -s}, -s},
        {"collinear start, later vertices span a plane",
         4,
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}},
         DEGENERATE_OCCLUDER,
         false,
         {},
         0},
        {"repeated first vertex",
         4,
         {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
         DEGENERATE_OCCLUDER,
         false,
         {},
         0},
        {"cross product just under 1e-7",
         3,
         {{0, 0, 0}, {1, 0, 0}, {1, 0.99e-7, 0}},
         DEGENERATE_OCCLUDER,
         false,
         {},
         0},
        {"cross product just over 1e-7",
         3,
         {{0, 0, 0}, {1, 0, 0}, {1, 1.01e-7, 0}},
         0,
         true,
         {0, 0, -1},
         0},
        // With the normal (0, 0, -1) a vertex at height z lies at e = -z.
        {"fourth vertex at e = -1e-7", 4, with(kSquare, 3, {0, 1, 1e-7}), 0, true, {0, 0, -1}, 0},
        {"fourth vertex at e = +1e-7",
         4,
         with(kSquare, 3, {0, 1, -1e-7}),
         NONPLANAR_OCCLUDER,
         true,
         {0, 0, -1},
         0},
        {"other turning order, e = -1e-7",
         4,
         with(kSquareReversed, 3, {0, 0, -1e-7}),
         0,
         true,
         {0, 0, 1},
         0},
        {"other turning order, e = +1e-7",
         4,
         with(kSquareReversed, 3, {0, 0, 1e-7}),
         NONPLANAR_OCCLUDER,
         true,
         {0, 0, 1},
         0},
        {"far off the plane",
         5,
         with(kSquare, 4, {0.5, 0.5, 3}),
         NONPLANAR_OCCLUDER,
         true,
         {0, 0, -1},
         0},
        {"planar bow-tie", 4, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, 0, true, {0, 0, -1}, 0},
    };
    for (const Case& c : cases) {
        occluder o = make_occluder(c.count, c.vertices);
        const occluder before = o;
        EXPECT_EQ(_luengine_check_occluder(&o), c.expected) << c.name;
        if (c.plane_written) {
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(o.normal[i], c.normal[i], 1e-15) << c.name << " normal " << i;
            EXPECT_NEAR(o.offset, c.offset, 1e-15) << c.name;
        } else {
            // Compared exactly, unlike a computed plane, because the markers must survive bit for
            // bit.
            EXPECT_EQ(std::memcmp(o.normal, before.normal, sizeof(o.normal)), 0) << c.name;
            EXPECT_EQ(o.offset, before.offset) << c.name;
        }
        // Nothing but the plane is ever written.
        occluder rest = o;
        // Putting the old plane back leaves any other write as the only possible difference.
        // Comparing bytes also lets NaN vertices match themselves, which == would not.
        std::memcpy(rest.normal, before.normal, sizeof(rest.normal));
        rest.offset = before.offset;
        EXPECT_EQ(std::memcmp(&rest, &before, sizeof(occluder)), 0) << c.name;
    }
}

TEST(CheckOccluder, NullRecord)
{
    EXPECT_EQ(_luengine_check_occluder(nullptr), NULL_ARGUMENT);
}

}  // namespace
