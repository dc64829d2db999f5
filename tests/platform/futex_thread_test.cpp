// Sleeping on a word and waking its sleepers; this program also runs under
// ThreadSanitizer.
#include "platform/futex.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

uint32_t* word_of(std::atomic<uint32_t>& word)
{
    return reinterpret_cast<uint32_t*>(&word);
}

// True while thread `tid` of this process is blocked in the futex system call.
bool sleeps_in_futex(pid_t tid)
{
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    file >> number;
    return number == SYS_futex;
}

TEST(Futex, AWaitOnAWordThatHoldsAnotherValueReturnsAtOnce)
{
    std::atomic<uint32_t> word{1};
    platform_futex_wait(word_of(word), 0);
    platform_futex_wake_all(word_of(word));  // no sleeper: nothing happens
    EXPECT_EQ(word.load(), 1u);
}

// Three threads sleep on the word (seen asleep in the kernel, not spinning);
// one wake after the word changes lets every one of them go on.
TEST(Futex, OneWakeReachesEverySleeper)
{
    if (!std::ifstream("/proc/self/syscall").good())
        GTEST_SKIP() << "/proc does not name the system call a thread is blocked in";
    std::atomic<uint32_t> word{0};
    std::atomic<int> woken{0};
    std::vector<std::atomic<pid_t>> ids(3);
    std::vector<std::thread> sleepers;
    for (size_t i = 0; i < ids.size(); ++i)
        sleepers.emplace_back([&, i] {
            ids[i].store(static_cast<pid_t>(syscall(SYS_gettid)));
            while (word.load() == 0)
                platform_futex_wait(word_of(word), 0);
            woken.fetch_add(1);
        });
    bool all_asleep = false;
    const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
    while (!all_asleep && Clock::now() < until) {
        all_asleep = true;
        for (const std::atomic<pid_t>& id : ids)
            all_asleep = all_asleep && id.load() != 0 && sleeps_in_futex(id.load());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const int woken_early = woken.load();
    word.store(1);
    platform_futex_wake_all(word_of(word));
    for (std::thread& t : sleepers)
        t.join();
    EXPECT_TRUE(all_asleep);
    EXPECT_EQ(woken_early, 0);
    EXPECT_EQ(woken.load(), 3);
}

}  // namespace
