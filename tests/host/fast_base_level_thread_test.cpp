// The base level of the fast-mode distance gain is one for the process and
// is taken by the first fast source that computes a distance gain. Here two
// fast sources compute their first ones at once, each on its own audio
// thread. The program holds this one test, so that nothing in the process
// has taken the level before; it also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/host_fixtures.h"
#include "tests/support/host_library.h"

namespace {

constexpr uint32_t kBlock = 256;
constexpr int kBlocks = 8;

using Blocks = std::vector<std::vector<float>>;

// "" when the blocks are equal, else where they first differ.
std::string difference(const Blocks& a, const Blocks& b)
{
    if (a.size() != b.size())
        return std::to_string(a.size()) + " blocks against " + std::to_string(b.size());
    for (size_t k = 0; k < a.size(); ++k)
        for (size_t i = 0; i < a[k].size(); ++i)
            if (a[k][i] != b[k][i])
                return "block " + std::to_string(k) + ", sample " + std::to_string(i) + ": " +
                       std::to_string(a[k][i]) + " against " + std::to_string(b[k][i]);
    return "";
}

// Noise on the left (the mono input), block k of a sequence every source gets.
std::vector<float> input_block(int k)
{
    std::vector<float> block(2 * kBlock, 0.0f);
    uint32_t state = 12345u + 977u * static_cast<uint32_t>(k);
    for (uint32_t i = 0; i < kBlock; ++i) {
        state = state * 1664525u + 1013904223u;
        block[2 * i] = static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) /
                       static_cast<float>(1 << 23);
    }
    return block;
}

// One pose for every block: the source 1.25 units ahead of and 0.5 right of
// the listener, so 1.35 units away, which with a minimum distance of 0.5 is
// within the distance where the gain is 1.
void pose(vm3d_test::HostLibrary& lib, const char* tag)
{
    lib.UpdateSourcePosition(tag, 0, 0, 0, 0.5, 0.0, 1.25, 0, 0, 0, 1, 0, 0, 0);
}

TEST(FastBaseLevelThreads, TwoAudioThreadsTakingTheLevelAtOnceRenderAtOneLevel)
{
    vm3d_test::HostLibrary lib(VM3D_LIBRARY_PATH);
    ASSERT_TRUE(lib.complete()) << lib.error;
    vm3d_test::ScratchFolder folder;
    ASSERT_EQ(vm3d_test::start_generic_engine(lib, folder, kBlock), VM3D_RESULT_SUCCESS);
    const char* const tags[] = {"first", "second", "reference"};
    for (const char* tag : tags) {
        ASSERT_EQ(lib.SetSoundSource(tag, 6.0, 3.0, 8.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 0.5,
                                     50.0, 0.05, 3, 1, 0),
                  VM3D_RESULT_SUCCESS)
            << tag;
        lib.SetVolume(tag, 2.0f);
    }

    // Each thread poses and renders its own source, its first block released
    // together with the other's.
    std::atomic<int> arrived{0};
    std::atomic<int> failures{0};
    Blocks rendered[2];
    auto audio = [&](int index) {
        arrived.fetch_add(1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (arrived.load() < 2 && std::chrono::steady_clock::now() < deadline) {
        }
        for (int k = 0; k < kBlocks; ++k) {
            pose(lib, tags[index]);
            std::vector<float> block = input_block(k);
            if (lib.ConvertSoundTo3D(tags[index], block.data(), 2 * kBlock) != VM3D_RESULT_SUCCESS)
                failures.fetch_add(1);
            rendered[index].push_back(block);
        }
    };
    std::thread first(audio, 0);
    std::thread second(audio, 1);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);

    // The reference holds its volume of 2.0 whatever the base level is: it is
    // posed once and its volume set after that, and no later pose update
    // replaces it.
    pose(lib, "reference");
    lib.SetVolume("reference", 2.0f);
    Blocks reference;
    for (int k = 0; k < kBlocks; ++k) {
        std::vector<float> block = input_block(k);
        ASSERT_EQ(lib.ConvertSoundTo3D("reference", block.data(), 2 * kBlock), VM3D_RESULT_SUCCESS);
        reference.push_back(block);
    }
    double energy = 0.0;
    for (const std::vector<float>& block : reference)
        for (float v : block)
            energy += static_cast<double>(v) * v;
    EXPECT_GT(energy, 1.0);
    for (int index = 0; index < 2; ++index)
        EXPECT_EQ(difference(rendered[index], reference), "") << tags[index];
    lib.Shutdown3DSoundEngine();
}

}  // namespace
