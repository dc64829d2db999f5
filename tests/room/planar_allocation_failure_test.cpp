// Every allocation of the piecewise-planar search, the room-hash reader and
// the writer refused in turn: nothing crashes, nothing is lost, and a reader
// that ran out of memory leaves the list as it was.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/room/planar_room.h"
#include "engine/room/room_hash.h"
#include "engine/room/room_response.h"
#include "engine/room/vsrc_list.h"
#include "tests/support/leak_check.h"
#include "tests/support/planar_rooms.h"
#include "tests/support/replaced_allocators.h"
#include "tests/support/room_fixture.h"
#include "tests/support/scratch_folder.h"

// malloc and calloc pass through to the allocator they replace (the
// sanitizer's when there is one, else the C library's) and, while armed,
// refuse the n-th request.

namespace {

bool g_armed = false;
int g_fail_nth = 0;
int g_seen = 0;

}  // namespace

// The sanitizer's start-up calls these before its shadow memory exists, so
// they are not instrumented.
extern "C" __attribute__((no_sanitize_address, no_sanitize_undefined)) void* malloc(size_t size)
{
    if (g_armed && ++g_seen == g_fail_nth)
        return nullptr;
    return vm3d_test::replaced_malloc(size);
}

extern "C" __attribute__((no_sanitize_address, no_sanitize_undefined)) void* calloc(size_t count,
                                                                                    size_t size)
{
    if (g_armed && ++g_seen == g_fail_nth)
        return nullptr;
    return vm3d_test::replaced_calloc(count, size);
}

namespace {

// Runs body for n = 1, 2, ... with the n-th allocation made while body has
// set g_armed refused, until a run sees fewer allocations than n; body
// learns whether its refusal was hit.
template <typename Body>
void refuse_each(Body body)
{
    for (int n = 1;; ++n) {
        g_seen = 0;
        g_fail_nth = n;
        body(n, [] { return g_seen >= g_fail_nth; });
        const bool hit = g_seen >= g_fail_nth;
        g_armed = false;
        if (!hit)
            break;
        ASSERT_LT(n, 100000);
    }
}

class PlanarAllocationFailure : public testing::Test {
protected:
    // a multiple of 2048, so that a saved file matches its own settings
    static constexpr int kL = 8192, kRate = 48000, kHrir = 16;
    PlanarAllocationFailure() : set_(vm3d_test::impulse_set(kHrir, kRate)), area_(kL, kHrir, 4)
    {
        const double room[3] = {8.0, 5.0, 3.0}, source[3] = {1.0, 0.5, -0.2},
                     listener[3] = {-1.5, -0.5, 0.3};
        params_ = vm3d_test::box_room_params(kL, room, source, listener, 1, 3, 4);
        const double factors[6] = {0.9, 0.85, 0.8, 0.75, 0.7, 0.65};
        vm3d_test::add_shoebox(faces_, room, factors);
        params_.faces = faces_.head();
        area_.geometry() = params_.geometry;
        area_.get()->max_path_length = (static_cast<double>(kL) / kRate) * 343.0;
    }
    vector_node source() const
    {
        const double* s = params_.geometry.source_position;
        return vector_node{s[0], s[1], s[2], 1, nullptr};
    }
    vector_node listener() const
    {
        const double* l = params_.geometry.listener_position;
        return vector_node{l[0], l[1], l[2], 1, nullptr};
    }
    size_t list_length()
    {
        size_t n = 0;
        for (const image_tree_node* e = area_.get()->vsrc_list; e; e = e->next)
            ++n;
        return n;
    }

    vm3d_test::ScratchFolder scratch_;
    vm3d_test::TestHrtfSet set_;
    vm3d_test::HandWorkArea area_;
    source_params params_;
    vm3d_test::FaceList faces_;
};

}  // namespace

TEST_F(PlanarAllocationFailure, TreeSearchDropsWhatItCannotHave)
{
    const vector_node s = source();
    build_vsrc_list(&params_, area_.get(), &s, 0, 3);
    const size_t full = list_length();
    free_vsrc_list(area_.get());
    refuse_each([&](int, auto) {
        g_armed = true;
        build_vsrc_list(&params_, area_.get(), &s, 0, 3);
        const size_t n = list_length();
        g_armed = false;
        EXPECT_LE(n, full);
        EXPECT_EQ(area_.get()->tree_root, nullptr);
        free_vsrc_list(area_.get());
    });
    EXPECT_TRUE(vm3d_test::nothing_leaked());
}

TEST_F(PlanarAllocationFailure, ReaderLeavesTheListAsItWas)
{
    ASSERT_TRUE(scratch_.ok());
    const vector_node s = source(), l = listener();
    area_.get()->coordinate_mode = 2;
    build_vsrc_list(&params_, area_.get(), &s, 1, 3);
    testing::internal::CaptureStdout();
    ASSERT_EQ(save_chain(&params_, area_.get(), &s), 0);
    testing::internal::GetCapturedStdout();
    const size_t saved = list_length();
    free_vsrc_list(area_.get());
    const std::vector<uint8_t> file = vm3d_test::ScratchFolder::read("0000.vcn");
    vm3d_test::ScratchFolder::write(scratch_.hash_folder() + "/room.vcn", file);

    refuse_each([&](int n, auto hit) {
        // an earlier list of one entry
        image_tree_node* earlier =
            static_cast<image_tree_node*>(std::calloc(1, sizeof(image_tree_node)));
        earlier->position = static_cast<vector_node*>(std::calloc(1, sizeof(vector_node)));
        earlier->order = 77;
        area_.get()->vsrc_list = earlier;
        g_armed = true;
        const int32_t rc = load_room_hash(&params_, area_.get(), &s, &l, "room.vcn");
        const bool refused = hit();
        g_armed = false;
        if (refused) {
            EXPECT_EQ(rc, 0) << n;
            EXPECT_EQ(area_.get()->vsrc_list, earlier);
            EXPECT_EQ(earlier->next, nullptr);
        } else {
            EXPECT_EQ(rc, 1) << n;
            EXPECT_EQ(list_length(), saved);
        }
        free_vsrc_list(area_.get());
    });
    EXPECT_TRUE(vm3d_test::nothing_leaked());
}

TEST_F(PlanarAllocationFailure, WriterSaysSoAndKeepsNothing)
{
    const vector_node s = source();
    build_vsrc_list(&params_, area_.get(), &s, 1, 3);
    refuse_each([&](int, auto hit) {
        testing::internal::CaptureStdout();
        g_armed = true;
        const int32_t rc = save_chain(&params_, area_.get(), &s);
        const bool refused = hit();
        g_armed = false;
        const std::string out = testing::internal::GetCapturedStdout();
        if (refused) {
            EXPECT_EQ(rc, -1);
            EXPECT_NE(out, "");
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(out, "");
        }
    });
    free_vsrc_list(area_.get());
    EXPECT_TRUE(vm3d_test::nothing_leaked());
}

TEST_F(PlanarAllocationFailure, RenderWithRefusalsLosesNothing)
{
    refuse_each([&](int, auto) {
        area_.clear_for_render();
        area_.get()->walls_flat = 1;
        g_armed = true;
        render_room_response(&params_, area_.get(), set_.get(), nullptr, 0);
        g_armed = false;
        EXPECT_EQ(area_.get()->vsrc_list, nullptr);
        EXPECT_EQ(area_.get()->tree_root, nullptr);
    });
    EXPECT_TRUE(vm3d_test::nothing_leaked());
}
