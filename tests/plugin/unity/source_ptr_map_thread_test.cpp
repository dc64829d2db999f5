// The float-ID map changed by the game's threads while the audio thread
// renders through it, and a source destroyed while its instance renders.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/plugin/unity/fake_unity_host.h"

namespace {

using namespace fake_unity;

constexpr float kSentinel = 7.0f;

// A block is either left untouched (unbound at its lookup) or rendered whole;
// answers false for a mix of the two.
bool untouched_or_whole(const std::vector<float>& out, bool* rendered)
{
    size_t kept = 0;
    for (float v : out)
        kept += v == kSentinel;
    *rendered = kept == 0;
    return kept == 0 || kept == out.size();
}

class SourcePtrMapThreads : public EngineSession {
protected:
    struct Outcome {
        bool consistent = true;      // no block came out torn, every call answered 0
        bool last_rendered = false;  // the block after `stop` was seen
    };

    // Renders blocks through an instance of `id` until `stop` is seen, then
    // one more; `rendered` counts the rendered blocks as they come.
    Outcome render_until(float id, const std::atomic<bool>& stop, std::atomic<int>& rendered)
    {
        Instance instance(definition_);
        instance.make_ready(id);
        const double listener_at[3] = {0.0, 0.0, 0.0};
        const double source_at[3] = {1.0, 0.0, 2.0};
        const std::vector<float> listener = world_to_listener(0, listener_at);
        const std::vector<float> source = source_transform(source_at);
        instance.set_matrices(listener.data(), source.data());
        std::vector<float> in = test_block(kBlock, 1);
        Outcome outcome;
        bool last = false;
        while (!last) {
            last = stop.load();
            std::vector<float> out(2 * kBlock, kSentinel);
            if (instance.process(in.data(), out.data(), kBlock, 2, 2) != 0)
                outcome.consistent = false;
            bool whole = false;
            outcome.consistent = untouched_or_whole(out, &whole) && outcome.consistent;
            rendered += whole;
            outcome.last_rendered = whole;
        }
        return outcome;
    }
};

TEST_F(SourcePtrMapThreads, BindingWhileRenderingNeverTearsABlock)
{
    void* source = create_source("bound", true);
    ASSERT_NE(source, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> rendered{0};
    Outcome outcome;
    std::thread audio([&] { outcome = render_until(30.0f, stop, rendered); });
    for (int round = 0; round < 50; ++round) {
        lib_.bind(30.0f, source);
        for (int k = 0; k < 8; ++k)  // neighbours that reshape the tree around the key
            lib_.bind(31.0f + static_cast<float>(k), source);
        std::this_thread::yield();
        lib_.unbind(30.0f);
        for (int k = 0; k < 8; ++k)
            lib_.unbind(31.0f + static_cast<float>(k));
    }
    lib_.bind(30.0f, source);
    stop = true;
    audio.join();
    EXPECT_TRUE(outcome.consistent);
    EXPECT_TRUE(outcome.last_rendered);
    lib_.unbind(30.0f);
}

TEST_F(SourcePtrMapThreads, DestroyingABoundSourceWaitsForItsBlockAndUnbindsIt)
{
    void* source = create_source("doomed", true);
    ASSERT_NE(source, nullptr);
    lib_.bind(33.0f, source);
    std::atomic<bool> stop{false};
    std::atomic<int> rendered{0};
    Outcome outcome;
    std::thread audio([&] { outcome = render_until(33.0f, stop, rendered); });
    // The source goes while its instance is rendering.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rendered.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const int rendered_before = rendered.load();
    exports_.DestroySource("doomed");
    stop = true;
    audio.join();
    EXPECT_GE(rendered_before, 3);
    EXPECT_TRUE(outcome.consistent);
    // The binding went with the source: the block after the destruction was
    // passed on as an unbound one.
    EXPECT_FALSE(outcome.last_rendered);
}

}  // namespace
