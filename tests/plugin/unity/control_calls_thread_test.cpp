// A game's two threads: the audio thread renders bound room and fast
// instances back to back through the process callback while the main thread
// resets, re-poses, re-levels, occludes, destroys, recreates and rebinds the
// sources and finally shuts the engine down. This program also runs under
// ThreadSanitizer, and under AddressSanitizer with the other tests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "tests/plugin/unity/fake_unity_host.h"

namespace {

using namespace fake_unity;

constexpr float kRoomId = 40.0f;
constexpr float kFastId = 41.0f;
constexpr float kSentinel = 7.0f;

class ControlCallsDuringBlocks : public EngineSession {
protected:
    // Renders both instances back to back until `stop`; every output sample
    // must be finite. After `shut` is seen, blocks must leave out untouched
    // (the instances are unbound).
    void render(const std::atomic<bool>& stop, const std::atomic<bool>& shut)
    {
        Instance room(definition_);
        Instance fast(definition_);
        room.make_ready(kRoomId);
        fast.make_ready(kFastId);
        const double listener_at[3] = {0.0, 0.0, 0.0};
        const std::vector<float> listener = world_to_listener(0, listener_at);
        std::vector<float> in = test_block(kBlock, 5);
        std::vector<float> out(2 * kBlock);
        for (uint32_t n = 0; !stop.load(); ++n) {
            const bool after_shutdown = shut.load();
            // The source circles the listener, 2 units away.
            const double angle = 0.01 * n;
            const double source_at[3] = {2.0 * std::sin(angle), 0.2, 2.0 * std::cos(angle)};
            const std::vector<float> source = source_transform(source_at);
            for (Instance* instance : {&room, &fast}) {
                instance->set_matrices(listener.data(), source.data());
                std::fill(out.begin(), out.end(), kSentinel);
                if (instance->process(in.data(), out.data(), kBlock) != 0)
                    bad_answers.fetch_add(1);
                for (float v : out) {
                    if (!std::isfinite(v))
                        non_finite.fetch_add(1);
                    if (after_shutdown && v != kSentinel)
                        touched_after_shutdown.fetch_add(1);
                }
            }
            blocks.fetch_add(1);
        }
    }

    // Lets the audio thread render a few more blocks.
    void let_blocks_pass(int count)
    {
        const int target = blocks.load() + count;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (blocks.load() < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }

    void bind_source(const char* tag, bool fast, float id)
    {
        void* source = create_source(tag, fast);
        ASSERT_NE(source, nullptr);
        lib_.bind(id, source);
        exports_.UpdateListenerOrientation(tag, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    }

    std::atomic<int> blocks{0};
    std::atomic<int> bad_answers{0};
    std::atomic<int> non_finite{0};
    std::atomic<int> touched_after_shutdown{0};
};

TEST_F(ControlCallsDuringBlocks, NothingABlockReadsChangesOrGoesUnderIt)
{
    bind_source("room", false, kRoomId);
    bind_source("fast", true, kFastId);
    std::atomic<bool> stop{false};
    std::atomic<bool> shut{false};
    std::thread audio([&] { render(stop, shut); });
    let_blocks_pass(3);

    // Resets of the room source, each swapping and releasing a pair while
    // the audio thread renders with it.
    for (int k = 0; k < 30; ++k) {
        exports_.ResetSoundSource("room", 0, 0, 0, 1.0 + 0.05 * k, 0.3, 1.5, 0, 0, 0, 8.0, 3.0, 6.0,
                                  0.5, 0.6, 0.5, 0.6, 0.5, 0.6, 0.1, 3);
        if (k % 10 == 0)
            let_blocks_pass(1);
    }
    EXPECT_EQ(exports_.IsSourceInRange("room"), VM3D_RESULT_SUCCESS);

    // Orientation, level and occluder changes by the thousand.
    for (int k = 0; k < 3000; ++k) {
        const double half = 0.001 * k;
        for (const char* tag : {"room", "fast"}) {
            exports_.UpdateListenerOrientation(tag, std::cos(half), 0.0, std::sin(half), 0.0,
                                               0.01 * (k % 7), 0.0, 0.0);
            exports_.SetVolume(tag, 1.0f + 0.001f * static_cast<float>(k % 100));
        }
        const float y = -1.0f - 0.0001f * static_cast<float>(k);
        const float square[12] = {-0.5f, y, -0.5f, 0.5f, y, -0.5f, 0.5f, y, 0.5f, -0.5f, y, 0.5f};
        exports_.SetOccluder("room", square, 4);
        if (k % 500 == 0)
            let_blocks_pass(1);
    }

    // The fast source goes while bound and rendering, comes back under the
    // same tag and is bound again.
    exports_.DestroySource("fast");
    let_blocks_pass(2);
    bind_source("fast", true, kFastId);
    let_blocks_pass(3);

    exports_.Shutdown3DSoundEngine();
    shut.store(true);
    let_blocks_pass(3);
    stop.store(true);
    audio.join();

    EXPECT_GT(blocks.load(), 10);
    EXPECT_EQ(bad_answers.load(), 0);
    EXPECT_EQ(non_finite.load(), 0);
    // After shutdown the instances pass their blocks on as unbound ones do.
    EXPECT_EQ(touched_after_shutdown.load(), 0);
}

}  // namespace
