#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "platform/recursive_lock.h"
#include "platform/worker_thread.h"

namespace {

struct Shared {
    platform_recursive_lock lock;
    int64_t counter = 0;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
};

// Adds to the counter under the lock, entering it twice per step: the second
// enter must not block the thread that holds it.
uint32_t add_under_lock(void* argument)
{
    Shared* shared = static_cast<Shared*>(argument);
    for (int i = 0; i < 20000; ++i) {
        platform_lock_enter(&shared->lock);
        platform_lock_enter(&shared->lock);
        if (shared->inside.fetch_add(1) != 0)
            shared->overlaps.fetch_add(1);
        ++shared->counter;
        shared->inside.fetch_sub(1);
        platform_lock_leave(&shared->lock);
        platform_lock_leave(&shared->lock);
    }
    return 7;
}

TEST(WorkerThread, ThreadsUnderTheLockNeverOverlapAndReportTheirExitCode)
{
    Shared shared;
    ASSERT_EQ(platform_lock_init(&shared.lock), 0);
    platform_thread threads[3];
    for (platform_thread& t : threads)
        ASSERT_EQ(platform_thread_start(&t, add_under_lock, &shared), 0);
    add_under_lock(&shared);
    for (platform_thread& t : threads) {
        platform_thread_wait(&t);
        platform_thread_wait(&t);  // a second wait returns at once
        EXPECT_EQ(t.exit_code, 7u);
        platform_thread_close(&t);
    }
    EXPECT_EQ(shared.counter, 4 * 20000);
    EXPECT_EQ(shared.overlaps.load(), 0);
    platform_lock_destroy(&shared.lock);
}

uint32_t write_value(void* argument)
{
    *static_cast<int*>(argument) = 42;
    return 0;
}

TEST(WorkerThread, WaitSeesTheThreadsWrites)
{
    int value = 0;
    platform_thread thread;
    ASSERT_EQ(platform_thread_start(&thread, write_value, &value), 0);
    platform_thread_wait(&thread);
    EXPECT_EQ(value, 42);
    platform_thread_close(&thread);
    platform_thread_wait(&thread);  // a closed handle holds no thread
}

}  // namespace
