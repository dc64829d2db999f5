// The generic path's audio thread looks its source up by ID tag at every
// block, while the main thread creates and destroys other sources; this
// program also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/host_fixtures.h"
#include "tests/support/host_library.h"

namespace {

constexpr uint32_t kBlock = 256;

TEST(SourceTableThreads, BlocksOfOneSourceWhileOthersComeAndGo)
{
    vm3d_test::HostLibrary lib(VM3D_LIBRARY_PATH);
    ASSERT_TRUE(lib.complete()) << lib.error;
    vm3d_test::ScratchFolder folder;
    // Logging off: the logger's lock would order the threads' look-ups.
    ASSERT_EQ(vm3d_test::start_generic_engine(lib, folder, kBlock), VM3D_RESULT_SUCCESS);
    auto create = [&](const std::string& tag, bool fast) {
        return lib.SetSoundSource(tag.c_str(), 6.0, 3.0, 8.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0,
                                  0.5, 50.0, 0.05, 3, fast ? 1 : 0, 0);
    };
    ASSERT_EQ(create("played", false), VM3D_RESULT_SUCCESS);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> failures{0};
    std::atomic<int> non_finite{0};
    std::atomic<int> passed_through{0};
    std::thread audio([&] {
        std::vector<float> input(2 * kBlock, 0.0f);
        for (uint32_t i = 0; i < kBlock; ++i)
            input[2 * i] = (i % 32) < 16 ? 0.5f : -0.5f;
        std::vector<float> block(2 * kBlock);
        for (int n = 0; !stop.load(); ++n) {
            const double angle = 0.01 * n;
            lib.UpdateSourcePosition("played", 0, 0, 0, 1.5 * std::sin(angle), 0.2,
                                     1.5 * std::cos(angle), 0, 0, 0, 1, 0, 0, 0);
            block = input;
            if (lib.ConvertSoundTo3D("played", block.data(), 2 * kBlock) != VM3D_RESULT_SUCCESS)
                failures.fetch_add(1);
            for (float v : block)
                non_finite += std::isfinite(v) ? 0 : 1;
            passed_through += block == input ? 1 : 0;
            blocks.fetch_add(1);
        }
    });

    // In batches, so that the table grows and shrinks around the played tag
    // and its tree turns about the root that every look-up reads.
    constexpr int kRounds = 50;
    constexpr int kBatch = 6;
    int created = 0;
    int left_behind = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::string> tags;
        for (int k = 0; k < kBatch; ++k)
            tags.push_back(std::string(1, "aopqsz"[k]) + " come-and-go " + std::to_string(round));
        for (size_t k = 0; k < tags.size(); ++k) {
            created += create(tags[k], k % 2 == 1) == VM3D_RESULT_SUCCESS ? 1 : 0;
            lib.SetVolume(tags[k].c_str(), 1.5f);
        }
        for (const std::string& tag : tags) {
            lib.DestroySource(tag.c_str());
            left_behind += lib.GetSoundSourcePtr(tag.c_str()) != nullptr ? 1 : 0;
        }
    }
    // A few blocks after the last change, before the audio thread stops.
    const int target = blocks.load() + 3;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (blocks.load() < target && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop.store(true);
    audio.join();

    EXPECT_EQ(created, kRounds * kBatch);
    EXPECT_EQ(left_behind, 0);
    EXPECT_GE(blocks.load(), target);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(non_finite.load(), 0);
    EXPECT_EQ(passed_through.load(), 0);
    lib.Shutdown3DSoundEngine();
}

}  // namespace
