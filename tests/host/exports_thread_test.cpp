// An audio thread renders one source through the exports while the control
// thread resets another; this program also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/host_fixtures.h"
#include "tests/support/host_library.h"

namespace {

constexpr uint32_t kBlock = 256;

TEST(ExportsThreads, RenderingOneSourceWhileAnotherIsReset)
{
    vm3d_test::HostLibrary lib(VM3D_LIBRARY_PATH);
    ASSERT_TRUE(lib.complete()) << lib.error;
    vm3d_test::ScratchFolder folder;
    ASSERT_TRUE(vm3d_test::write_host_hrtf_file(folder.file("set.bin"), {48000}, 256));
    const std::string log_path = folder.file("vm3d.log");
    lib.Setup(0.0875, 0.01, 0.2, 1.0, 4, kBlock, 1, 48000, folder.path().c_str(), "set.bin", "",
              log_path.c_str());
    ASSERT_EQ(lib.Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
    for (const char* tag : {"played", "reset"})
        ASSERT_EQ(lib.SetSoundSource(tag, 6.0, 3.0, 8.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 0.5,
                                     50.0, 0.05, 3, 0, 0),
                  VM3D_RESULT_SUCCESS);
    lib.UpdateSourcePosition("played", 0, 0, 0, 1.0, 0.0, 2.0, 0, 0, 0, 1, 0, 0, 0);

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread audio([&] {
        std::vector<float> block(2 * kBlock);
        for (int n = 0; n < 200 && !stop.load(); ++n) {
            for (uint32_t i = 0; i < kBlock; ++i)
                block[2 * i] = (i % 32) < 16 ? 0.5f : -0.5f;
            if (lib.ConvertSoundTo3D("played", block.data(), 2 * kBlock) != VM3D_RESULT_SUCCESS)
                failures.fetch_add(1);
        }
    });
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(lib.ResetSoundSource("reset", 0, 0, 0, 0.5 + 0.2 * k, 0, 1.0, 0, 0, 0, 5.0, 3.0,
                                       5.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.05, 3),
                  VM3D_RESULT_SUCCESS);
    stop.store(true);
    audio.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(lib.IsSourceInRange("reset"), VM3D_RESULT_SUCCESS);
    lib.Shutdown3DSoundEngine();
    EXPECT_TRUE(vm3d_test::log_lines_well_formed(log_path));
}

}  // namespace
