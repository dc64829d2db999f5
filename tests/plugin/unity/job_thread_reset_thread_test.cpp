// A game's three threads: a job thread makes the slow calls of one source
// (resets, occluders), while the main thread destroys that source, shuts the
// engine down, or creates and destroys other sources, and the audio thread
// renders bound room and fast instances through the process callback all
// along. This program also runs under ThreadSanitizer, and under
// AddressSanitizer with the other tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugin/unity/fake_unity_host.h"

namespace {

using namespace fake_unity;
using Clock = std::chrono::steady_clock;

// The audio thread's instances, in this order: the source the job thread
// works on, and two more that no job touches.
enum InstanceIndex { kJobbed, kRoom, kFast, kInstances };
constexpr float kIds[kInstances] = {60.0f, 61.0f, 62.0f};
const char* const kTags[kInstances] = {"jobbed", "room", "fast"};

constexpr float kSentinel = 7.0f;
// The worker's line before its longest step, the set-up render of the new
// room, which reads the data set and writes the source's request all along.
constexpr char kSettingUp[] = "luSource - ResetSoundSource callback thread _luengine_setup_source";
// How long a wait may last before the test fails rather than hang.
constexpr auto kDeadline = std::chrono::seconds(60);

class JobThreadCalls : public EngineSession {
protected:
    void SetUp() override
    {
        EngineSession::SetUp();
        if (HasFatalFailure())
            return;
        for (int i = 0; i < kInstances; ++i) {
            void* source = create_source(kTags[i], i == kFast);
            ASSERT_NE(source, nullptr) << kTags[i];
            lib_.bind(kIds[i], source);
            exports_.UpdateListenerOrientation(kTags[i], 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
        }
        audio_ = std::thread([this] { render(); });
        ASSERT_TRUE(let_blocks_pass(3));
    }

    void TearDown() override
    {
        if (job_.joinable())
            finish_job();
        stop_.store(true);
        if (audio_.joinable())
            audio_.join();
        EngineSession::TearDown();
    }

    // Renders the instances back to back until stop_. Each block's output is
    // told apart as untouched (every sample still the sentinel) or rendered
    // (neither the sentinel nor the input); every sample must be finite, and
    // once shut_ is seen no block may touch out.
    void render()
    {
        Instance jobbed(definition_);
        Instance room(definition_);
        Instance fast(definition_);
        Instance* instances[kInstances] = {&jobbed, &room, &fast};
        for (int i = 0; i < kInstances; ++i)
            instances[i]->make_ready(kIds[i]);
        const double listener_at[3] = {0.0, 0.0, 0.0};
        const std::vector<float> listener = world_to_listener(0, listener_at);
        std::vector<float> in = test_block(kBlock, 3);
        std::vector<float> out(2 * kBlock);
        for (uint32_t n = 0; !stop_.load(); ++n) {
            const bool after_shutdown = shut_.load();
            // The sources circle the listener, 2 units away.
            const double angle = 0.01 * n;
            const double source_at[3] = {2.0 * std::sin(angle), 0.2, 2.0 * std::cos(angle)};
            const std::vector<float> source = source_transform(source_at);
            for (int i = 0; i < kInstances; ++i) {
                instances[i]->set_matrices(listener.data(), source.data());
                std::fill(out.begin(), out.end(), kSentinel);
                if (instances[i]->process(in.data(), out.data(), kBlock) != 0)
                    bad_answers_.fetch_add(1);
                bool untouched = true;
                for (float v : out) {
                    non_finite_ += std::isfinite(v) ? 0 : 1;
                    untouched = untouched && v == kSentinel;
                }
                if (after_shutdown && !untouched)
                    touched_after_shutdown_.fetch_add(1);
                if (untouched)
                    untouched_[i].fetch_add(1);
                else if (out != in)
                    rendered_[i].fetch_add(1);
            }
            blocks_.fetch_add(1);
        }
    }

    // Waits until the audio thread has rendered `count` more rounds; false
    // (and a failure) when the deadline passes first.
    bool let_blocks_pass(int count)
    {
        const int target = blocks_.load() + count;
        const auto deadline = Clock::now() + kDeadline;
        while (blocks_.load() < target) {
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "the audio thread rendered no " << count << " more blocks";
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }

    void start_job(std::function<void()> call)
    {
        job_done_.store(false);
        job_ = std::thread([this, call] {
            call();
            job_done_.store(true);
        });
    }

    // Joins the job thread. One that is stuck cannot be joined, nor left
    // running under the next test: the program ends with a failure.
    void finish_job()
    {
        const auto deadline = Clock::now() + kDeadline;
        while (!job_done_.load()) {
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "the job thread's call did not return";
                std::fflush(stdout);
                std::_Exit(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        job_.join();
    }

    // A reset whose preparation and set-up take long: every reflection order
    // of a one-second response is rendered once.
    void long_reset(const char* tag)
    {
        exports_.ResetSoundSource(tag, 0, 0, 0, 1.0, 0.3, 1.5, 0, 0, 0, 8.0, 3.0, 6.0, 0.5, 0.6,
                                  0.5, 0.6, 0.5, 0.6, 1.0, 48);
    }

    int log_count(const std::string& message) const
    {
        const std::vector<std::string> log = vm3d_test::read_log_messages(log_path());
        return static_cast<int>(std::count(log.begin(), log.end(), message));
    }

    // Waits until the log holds more than `seen` lines `message`; false (and
    // a failure) when the deadline passes first.
    bool wait_for_log(const std::string& message, int seen) const
    {
        const auto deadline = Clock::now() + kDeadline;
        while (log_count(message) <= seen) {
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "no new log line \"" << message << "\"";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::thread audio_;
    std::thread job_;
    std::atomic<bool> job_done_{true};
    std::atomic<bool> stop_{false};
    std::atomic<bool> shut_{false};
    std::atomic<int> blocks_{0};
    std::atomic<int> bad_answers_{0};
    std::atomic<int> non_finite_{0};
    std::atomic<int> touched_after_shutdown_{0};
    std::atomic<int> rendered_[kInstances] = {};
    std::atomic<int> untouched_[kInstances] = {};
};

// With logging on, so that the test sees the reset reach its preparation.
class JobThreadReset : public JobThreadCalls {
protected:
    JobThreadReset() { log_switch_ = 1; }
};

TEST_F(JobThreadReset, DestroyWaitsForTheResetInProgress)
{
    const int seen = log_count(kSettingUp);
    start_job([this] { long_reset("jobbed"); });
    wait_for_log(kSettingUp, seen);
    exports_.DestroySource("jobbed");
    finish_job();

    EXPECT_EQ(exports_.GetSoundSourcePtr("jobbed"), nullptr);
    // A round that was rendering when the destruction returned is counted
    // in full first.
    ASSERT_TRUE(let_blocks_pass(1));
    const int rendered_room = rendered_[kRoom].load();
    const int rendered_fast = rendered_[kFast].load();
    const int rendered_jobbed = rendered_[kJobbed].load();
    ASSERT_TRUE(let_blocks_pass(5));
    // The other sources render on; the destroyed one's instance is unbound.
    EXPECT_GE(rendered_[kRoom].load() - rendered_room, 4);
    EXPECT_GE(rendered_[kFast].load() - rendered_fast, 4);
    EXPECT_EQ(rendered_[kJobbed].load(), rendered_jobbed);
    // The tag is free again.
    EXPECT_NE(create_source("jobbed", false), nullptr);
    EXPECT_EQ(bad_answers_.load(), 0);
    EXPECT_EQ(non_finite_.load(), 0);
}

TEST_F(JobThreadReset, ShutdownWaitsForTheResetInProgress)
{
    const int seen = log_count(kSettingUp);
    start_job([this] { long_reset("jobbed"); });
    wait_for_log(kSettingUp, seen);
    exports_.Shutdown3DSoundEngine();
    shut_.store(true);
    finish_job();

    // From now on the instances pass their blocks on as unbound ones do.
    ASSERT_TRUE(let_blocks_pass(5));
    EXPECT_EQ(touched_after_shutdown_.load(), 0);
    EXPECT_GT(rendered_[kRoom].load(), 0);
    EXPECT_GT(rendered_[kFast].load(), 0);
    EXPECT_EQ(bad_answers_.load(), 0);
    EXPECT_EQ(non_finite_.load(), 0);
}

// Logging off: the logger's lock would order the threads' look-ups.
TEST_F(JobThreadCalls, SourcesComeAndGoWhileAJobThreadResetsAndOccludesAnother)
{
    constexpr int kRounds = 50;
    constexpr int kBatch = 6;
    std::atomic<bool> stop_job{false};
    std::atomic<int> resets{0};
    start_job([&] {
        do {
            const double x = 0.5 + 0.01 * (resets.load() % 50);
            exports_.ResetSoundSource("jobbed", 0, 0, 0, x, 0.3, 1.5, 0, 0, 0, 8.0, 3.0, 6.0, 0.5,
                                      0.6, 0.5, 0.6, 0.5, 0.6, 0.1, 3);
            resets.fetch_add(1);
            for (int k = 0; k < 50; ++k) {
                const float y = -1.0f - 0.01f * static_cast<float>(k);
                const float square[12] = {-0.5f, y, -0.5f, 0.5f,  y, -0.5f,
                                          0.5f,  y, 0.5f,  -0.5f, y, 0.5f};
                exports_.SetOccluder("jobbed", square, 4);
            }
        } while (!stop_job.load());
    });

    // In batches, so that the table grows and shrinks around the job's tag
    // and its tree turns about the root that every look-up reads.
    int created = 0;
    int left_behind = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::string> tags;
        for (int k = 0; k < kBatch; ++k)
            tags.push_back(std::string(1, "aejkpz"[k]) + " come-and-go " + std::to_string(round));
        for (size_t k = 0; k < tags.size(); ++k) {
            created += create_source(tags[k].c_str(), k % 2 == 1) != nullptr ? 1 : 0;
            exports_.SetVolume(tags[k].c_str(), 1.5f);
        }
        for (const std::string& tag : tags) {
            exports_.DestroySource(tag.c_str());
            left_behind += exports_.GetSoundSourcePtr(tag.c_str()) != nullptr ? 1 : 0;
        }
    }
    stop_job.store(true);
    finish_job();

    EXPECT_EQ(created, kRounds * kBatch);
    EXPECT_EQ(left_behind, 0);
    EXPECT_GT(resets.load(), 0);
    EXPECT_EQ(exports_.IsSourceInRange("jobbed"), VM3D_RESULT_SUCCESS);
    ASSERT_TRUE(let_blocks_pass(3));
    for (int i = 0; i < kInstances; ++i)
        EXPECT_GT(rendered_[i].load(), 0) << kTags[i];
    EXPECT_EQ(bad_answers_.load(), 0);
    EXPECT_EQ(non_finite_.load(), 0);
}

}  // namespace
