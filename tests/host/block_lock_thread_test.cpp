// The block lock between an audio thread that takes it back to back and a
// control thread; this program also runs under ThreadSanitizer.
#include "host/block_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// The control thread asks for the lock 200 times while the audio thread
// takes it again as soon as it lets it go. Served in turn, the audio thread
// enters at most about once while the control thread waits (the hold it
// asked for first); an unfair lock lets it in again and again. The plain
// counter is written under the lock only, so a lapse in exclusion is a data
// race that ThreadSanitizer reports and the total shows.
TEST(BlockLock, AWaitingCallIsServedBeforeTheNextBlock)
{
    BlockLock lock;
    std::atomic<bool> stop{false};
    std::atomic<bool> control_waiting{false};
    std::atomic<int> overtakes{0};
    long sections = 0;
    long audio_sections = 0;
    std::thread audio([&] {
        while (!stop.load()) {
            std::lock_guard<BlockLock> hold(lock);
            overtakes += control_waiting.load();
            ++sections;
            ++audio_sections;
        }
    });
    constexpr int kCalls = 200;
    for (int call = 0; call < kCalls; ++call) {
        control_waiting.store(true);
        {
            std::lock_guard<BlockLock> hold(lock);
            control_waiting.store(false);
            ++sections;
        }
        std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(sections, audio_sections + kCalls);
    EXPECT_LE(overtakes.load(), 2 * kCalls);
}

}  // namespace
