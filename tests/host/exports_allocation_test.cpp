// The audio thread's calls on the generic path allocate nothing with logging
// off, whatever a block's outcome: this program counts every allocation of
// the calling thread (counted_allocations.h) while it renders a block.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "host/lu_source.h"
#include "tests/support/counted_allocations.h"
#include "tests/support/host_fixtures.h"
#include "tests/support/host_library.h"

namespace {

using vm3d_test::allocations_during;
using vm3d_test::HostLibrary;

constexpr uint32_t kBlock = 256;
// A tag that a std::string holds only on the heap.
constexpr const char kLongTag[] = "a_room_source_with_a_long_tag";
static_assert(sizeof(kLongTag) - 1 > 15, "longer than a short string's own room");

HostLibrary& library()
{
    static HostLibrary* lib = new HostLibrary(VM3D_LIBRARY_PATH);
    return *lib;
}

std::vector<float> test_block()
{
    std::vector<float> block(2 * kBlock, 0.0f);
    for (uint32_t i = 0; i < kBlock; ++i)
        block[2 * i] = (i % 16) < 8 ? 0.5f : -0.25f;
    return block;
}

// Each row renders `blocks` blocks of one source and expects `answer` (when
// not 0) and either a rendered block or the input passed on; `before` runs
// ahead of each block, uncounted (the pose update is a control call). Rows
// run in order on one engine: a row may follow on from the state an earlier
// one left.
struct Row {
    const char* what;
    const char* tag;
    uint32_t count;
    int answer;
    bool rendered;
    std::function<void(HostLibrary&, int block)> before;
    int blocks = 4;
};

TEST(ExportsAllocation, BlocksAllocateNothingWithLoggingOff)
{
    HostLibrary& lib = library();
    ASSERT_TRUE(lib.complete()) << lib.error;
    vm3d_test::ScratchFolder folder;
    ASSERT_EQ(vm3d_test::start_generic_engine(lib, folder, kBlock, 0, folder.file("vm3d.log")),
              VM3D_RESULT_SUCCESS);
    auto add = [&](const char* tag, uint8_t fast) {
        return lib.SetSoundSource(tag, 6.0, 3.0, 8.0, 0.5, 0.6, 0.7, 0.8, 0.55, 0.65, 0.0, 0.5,
                                  50.0, 0.05, 3, fast, 0);
    };
    for (const char* tag : {"room", "outside", "refused", "closing", kLongTag})
        ASSERT_EQ(add(tag, 0), VM3D_RESULT_SUCCESS) << tag;
    ASSERT_EQ(add("fast", 1), VM3D_RESULT_SUCCESS);

    auto inside = [](const char* tag) {
        return [tag](HostLibrary& l, int) {
            l.UpdateSourcePosition(tag, 0, 0, 0, 1.0, 0.0, 2.0, 0, 0, 0, 1, 0, 0, 0);
        };
    };
    const Row rows[] = {
        {"in its room", "room", 2 * kBlock, VM3D_RESULT_SUCCESS, true, inside("room")},
        {"long tag, in its room", kLongTag, 2 * kBlock, VM3D_RESULT_SUCCESS, true,
         inside(kLongTag)},
        {"outside its room", "outside", 2 * kBlock, VM3D_RESULT_SUCCESS, false,
         [](HostLibrary& l, int) {
             l.UpdateSourcePosition("outside", 0, 0, 0, 100.0, 0.0, 2.0, 0, 0, 0, 1, 0, 0, 0);
         }},
        {"fast, turning", "fast", 2 * kBlock, VM3D_RESULT_SUCCESS, true,
         [](HostLibrary& l, int block) {
             // A quarter turn about the vertical axis in steps of 30 degrees.
             const double half = 0.5 * (block * 30.0) * 3.14159265358979323846 / 180.0;
             l.UpdateSourcePosition("fast", 0, 0, 0, 1.0, 0.0, 2.0, 0, 0, 0, std::cos(half), 0,
                                    std::sin(half), 0);
         }},
        {"refused count 2B + 2", "refused", 2 * kBlock + 2, VM3D_RESULT_INVALID_PARAMETER, false,
         inside("refused"), 1},
        {"after a stored failure", "refused", 2 * kBlock, VM3D_RESULT_INVALID_PARAMETER, true,
         inside("refused")},
        {"shutting down", "closing", 2 * kBlock, 0, false,
         [](HostLibrary& l, int block) {
             // The shutdown's first step on each source, taken alone (this
             // program links the host objects the library is built from).
             if (block == 0)
                 static_cast<luSource*>(l.GetSoundSourcePtr("closing"))->BeginShutdown();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        long total = 0;
        for (int b = 0; b < row.blocks; ++b) {
            row.before(lib, b);
            std::vector<float> block = test_block();
            block.resize(row.count, 0.0f);
            const std::vector<float> input = block;
            int answer = 0;
            total += allocations_during(
                [&] { answer = lib.ConvertSoundTo3D(row.tag, block.data(), row.count); });
            if (row.answer != 0) {
                EXPECT_EQ(answer, row.answer) << "block " << b;
            }
            EXPECT_EQ(block != input, row.rendered) << "block " << b;
        }
        EXPECT_EQ(total, 0) << "allocations in " << row.blocks << " blocks";
    }

    // The shutdown stops every block; the blocks that come after it find no
    // engine.
    lib.Shutdown3DSoundEngine();
    std::vector<float> block = test_block();
    EXPECT_EQ(allocations_during([&] { lib.ConvertSoundTo3D("room", block.data(), 2 * kBlock); }),
              0);
}

}  // namespace
