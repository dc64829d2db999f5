/*
 * Hands vertex lists to a source through SetOccluder, then checks the stored error, the attached
 * record and the log. The first test takes one valid square through the copy, the plane normal,
 * the log lines, a rendered block and a room reset. The second sends a row of bad lists to a
 * single source and separates those that still replace the record from those that leave the
 * previous one in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/lu_source.h"
#include "tests/support/host_objects.h"
#include "vellamore3d/engine.h"

namespace {

using vm3d_test::HostObjects;

TEST(OccluderAttachment, CoplanarSquareIsCheckedAttachedAndLogged)
{
    HostObjects host;
    auto source = host.source(false);
    // Vertices are packed as x, y, z, so vertex v starts at 3 * v: square[3] is vertex 1's x,
    // square[7] vertex 2's y and square[11] vertex 3's z.
    const float square[12] = {-1, -2, -1, 1, -2, -1, 1, -2, 1, -1, -2, 1};
    // Takes off the lines logged while the source was set up; the comparison below then sees
    // SetOccluder's lines alone.
    host.fresh_log();
    source->SetOccluder(square, 4);
    EXPECT_EQ(source->_last_error, 0);
    const occluder* record = source->_params.occluder;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->vertex_count, 4);
    EXPECT_EQ(record->vertex_x[1], 1.0);
    EXPECT_EQ(record->vertex_y[2], -2.0);
    EXPECT_EQ(record->vertex_z[3], 1.0);
    EXPECT_NEAR(std::fabs(record->normal[1]), 1.0, 1e-12);  // the plane y = -2

    std::vector<std::string> expected = {"luSource: SetOccluder called",
                                         "luSource: number of vertices: 4"};
    const char* values[12] = {"-1.000000", "-2.000000", "-1.000000", "1.000000",
                              "-2.000000", "-1.000000", "1.000000",  "-2.000000",
                              "1.000000",  "-1.000000", "-2.000000", "1.000000"};
    // Three coordinate lines and an empty one per vertex: 4 * 4 lines, 19 with the two before and
    // the one after.
    for (int v = 0; v < 4; ++v) {
        for (int axis = 0; axis < 3; ++axis)
            expected.push_back(std::string("pData[] = ") + values[3 * v + axis]);
        expected.push_back("");
    }
    expected.push_back("luSource: SetOccluder exit");
    EXPECT_EQ(host.fresh_log(), expected);

    // Blocks render with it; a reset carries the same record over.
    std::vector<float> block(512, 0.25f);
    source->ProcessSoundBuffer(block.data(), 512);
    EXPECT_EQ(source->_last_error, 0);
    source->ResetSoundSource(0, 0, 0, 0.5, 0, 1.0, 0, 0, 0, 5.0, 3.0, 6.0, 0.5, 0.5, 0.5, 0.5, 0.5,
                             0.5, 0.05, 3);
    EXPECT_EQ(source->_last_error, 0);
    EXPECT_EQ(source->_params.occluder, record);
}

TEST(OccluderAttachment, FailedChecksStayAttachedAndOverlongListsNeverAre)
{
    HostObjects host;
    auto source = host.source(false);
    // Backs all 17 vertices of the longest case with real floats.
    std::vector<float> many(3 * 17, 0.5f);
    const float line[6] = {0, 0, 0, 1, 0, 0};
    // Three corners lie in the plane z = 0, the fourth is one unit above it.
    const float bad_plane[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct Case {
        const float* data;
        int32_t count;
        int32_t code;
        bool attached;
    };
    const Case cases[] = {
        {line, 2, INVALID_OCCLUDER, true},
        {bad_plane, 4, NONPLANAR_OCCLUDER, true},
        {many.data(), 0, INVALID_OCCLUDER, true},
        {many.data(), -3, INVALID_OCCLUDER, true},
        // More vertices than a record holds: refused before anything is attached.
        {many.data(), 17, INVALID_OCCLUDER, false},
        {nullptr, 3, NULL_ARGUMENT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const occluder* before = source->_params.occluder;
        // The source is shared by the cases, and neighbouring ones expect the same code; a
        // leftover would let the next case pass.
        source->_last_error = 0;
        source->SetOccluder(c.data, c.count);
        EXPECT_EQ(source->_last_error, c.code);
        if (c.attached) {
            ASSERT_NE(source->_params.occluder, before);
            // The count is stored as given, even 0 or -3.
            EXPECT_EQ(source->_params.occluder->vertex_count, c.count);
        } else {
            EXPECT_EQ(source->_params.occluder, before);
        }
        // A record that failed its check is read by every block without harm.
        std::vector<float> block(512, 0.25f);
        source->ProcessSoundBuffer(block.data(), 512);
    }
    // Every record is released with the source (LeakSanitizer watches this).
}

}  // namespace
