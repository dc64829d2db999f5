// An audio thread renders sources through the exports while the control
// thread resets, re-poses, re-levels and occludes them; this program also
// runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/host_fixtures.h"
#include "tests/support/host_library.h"

namespace {

// Counts frames: the interleaved buffers hold twice as many floats, 512. It is a multiple of the
// 32-frame square wave below, so each block carries 8 whole periods and consecutive blocks join
// without a phase jump.
constexpr uint32_t kBlock = 256;

TEST(ExportsThreads, RenderingOneSourceWhileAnotherIsReset)
{
    vm3d_test::HostLibrary lib(VM3D_LIBRARY_PATH);
    ASSERT_TRUE(lib.complete()) << lib.error;
    vm3d_test::ScratchFolder folder;
    const std::string log_path = folder.file("vm3d.log");
    ASSERT_EQ(vm3d_test::start_generic_engine(lib, folder, kBlock, 1, log_path),
              VM3D_RESULT_SUCCESS);
    for (const char* tag : {"played", "reset"})
        ASSERT_EQ(lib.SetSoundSource(tag, 6.0, 3.0, 8.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 0.5,
                                     50.0, 0.05, 3, 0, 0),
                  VM3D_RESULT_SUCCESS);
    lib.UpdateSourcePosition("played", 0, 0, 0, 1.0, 0.0, 2.0, 0, 0, 0, 1, 0, 0, 0);

    // The audio lambda captures these by reference, so they must outlive the thread; the join
    // below ensures that.
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread audio([&] {
        std::vector<float> block(2 * kBlock);
        for (int n = 0; n < 200 && !stop.load(); ++n) {
            // Only the even slots are refilled, since the call works in place on the same buffer;
            // the odd slots still hold what the previous block left there.
            for (uint32_t i = 0; i < kBlock; ++i)
                block[2 * i] = (i % 32) < 16 ? 0.5f : -0.5f;
            if (lib.ConvertSoundTo3D("played", block.data(), 2 * kBlock) != VM3D_RESULT_SUCCESS)
                failures.fetch_add(1);
        }
    });
    // EXPECT rather than ASSERT while the thread runs: an ASSERT would return early and destroy a
    // joinable std::thread, which terminates the program.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(lib.ResetSoundSource("reset", 0, 0, 0, 0.5 + 0.2 * k, 0, 1.0, 0, 0, 0, 5.0, 3.0,
                                       5.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.05, 3),
                  VM3D_RESULT_SUCCESS);
    stop.store(true);
    audio.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(lib.IsSourceInRange("reset"), VM3D_RESULT_SUCCESS);
    // Comes after the join, so no render call can overlap the shutdown, and before the log is
    // read.
    lib.Shutdown3DSoundEngine();
    EXPECT_TRUE(vm3d_test::log_lines_well_formed(log_path));
}

// The generic path's control calls on the source whose blocks are rendering:
// each waits for the block in progress, so no block sees half a change.
TEST(ExportsThreads, ControlCallsOnASourceWhileItsBlocksRender)
{
    vm3d_test::HostLibrary lib(VM3D_LIBRARY_PATH);
    ASSERT_TRUE(lib.complete()) << lib.error;
    vm3d_test::ScratchFolder folder;
    ASSERT_EQ(vm3d_test::start_generic_engine(lib, folder, kBlock), VM3D_RESULT_SUCCESS);
    // The comparison with 'f' passes 1 for "fast" and 0 for "room", so the two sources differ in
    // that one argument.
    for (const char* tag : {"room", "fast"})
        ASSERT_EQ(lib.SetSoundSource(tag, 6.0, 3.0, 8.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 0.5,
                                     50.0, 0.05, 3, tag[0] == 'f', 0),
                  VM3D_RESULT_SUCCESS);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> non_finite{0};
    std::thread audio([&] {
        std::vector<float> block(2 * kBlock);
        // The body runs before stop is tested, so both sources render at least once even if the
        // control loop finishes first; the blocks check below relies on this.
        do {
            for (const char* tag : {"room", "fast"}) {
                for (uint32_t i = 0; i < kBlock; ++i)
                    block[2 * i] = (i % 32) < 16 ? 0.5f : -0.5f;
                lib.ConvertSoundTo3D(tag, block.data(), 2 * kBlock);
                // Scans both channels; each NaN or infinity adds one.
                for (float v : block)
                    non_finite += !std::isfinite(v);
            }
            ++blocks;
        } while (!stop.load());
    });
    for (int k = 0; k < 600; ++k) {
        // Runs from 0 to 5.99 radians, just short of a full turn. The position circles at radius
        // 1.5, and the half-angle terms form a unit quaternion about the y axis.
        const double angle = 0.01 * k;
        for (const char* tag : {"room", "fast"}) {
            lib.UpdateSourcePosition(tag, 0, 0, 0, 1.5 * std::sin(angle), 0.2,
                                     1.5 * std::cos(angle), 0, 0, 0, std::cos(angle / 2), 0,
                                     std::sin(angle / 2), 0);
            lib.SetVolume(tag, 1.0f + 0.001f * static_cast<float>(k));
        }
        const float y = -1.0f - 0.001f * static_cast<float>(k);
        // Four corners as x, y, z triples, sinking from y = -1 to about -1.6, so the geometry
        // changes on every pass.
        const float square[12] = {-0.5f, y, -0.5f, 0.5f, y, -0.5f, 0.5f, y, 0.5f, -0.5f, y, 0.5f};
        lib.SetOccluder("room", square, 4);
        // Fires 10 times, at k = 0, 60 and so on to 540, moving x from 0.5 to 1.04.
        if (k % 60 == 0)
            lib.ResetSoundSource("room", 0, 0, 0, 0.5 + 0.001 * k, 0, 1.0, 0, 0, 0, 5.0, 3.0, 5.0,
                                 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.05, 3);
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(non_finite.load(), 0);
    EXPECT_EQ(lib.IsSourceInRange("room"), VM3D_RESULT_SUCCESS);
    lib.Shutdown3DSoundEngine();
}

}  // namespace
