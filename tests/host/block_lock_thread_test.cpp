// The block lock between an audio thread (the block side) and control threads;
// this program also runs under ThreadSanitizer.
#include "host/block_lock.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

pid_t this_thread_id()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// True while thread `tid` of this process is blocked in the futex system call:
// Linux names the call a blocked thread is in, "running" otherwise.
bool sleeps_in_futex(pid_t tid)
{
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    file >> number;
    return number == SYS_futex;
}

bool proc_names_blocking_calls()
{
    std::ifstream file("/proc/self/syscall");
    return file.good();
}

// Polls `condition` until it holds or `limit` has passed; its last answer.
template <typename Condition>
bool wait_for(Condition condition, std::chrono::seconds limit = std::chrono::seconds(10))
{
    const Clock::time_point until = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= until)
            return condition();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Pins the calling thread to the n-th processor this process may use (the
// last one when there are fewer).
void pin_to_cpu(int n)
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    int chosen = -1;
    for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            chosen = cpu;
            if (seen++ == n)
                break;
        }
    if (chosen < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(chosen, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

void spin_for(std::chrono::microseconds time)
{
    const Clock::time_point until = Clock::now() + time;
    while (Clock::now() < until) {
    }
}

// Nanoseconds the calling thread has spent runnable on a run queue, waiting
// for a processor; 0 when the kernel does not say.
int64_t run_queue_wait()
{
    std::ifstream file("/proc/thread-self/schedstat");
    int64_t on_cpu = 0, waiting = 0;
    file >> on_cpu >> waiting;
    return waiting;
}

// The control thread asks for the lock 200 times while the audio thread takes
// it again as soon as it lets it go, holding it back to back or long enough
// that the waiting call goes to sleep and must be woken; each on a processor
// of its own. A call whose thread runs is let in before the next block but
// about once; an unfair lock (a plain mutex) lets the block side in again and
// again. A call whose thread the machine keeps off a processor (on a run queue
// for 50 us or more) may be overtaken by design and is not judged. The plain
// counter is written under the lock only, so a lapse in exclusion is a data
// race that ThreadSanitizer reports and the total shows.
TEST(BlockLock, AWaitingCallIsServedBeforeTheNextBlock)
{
    // The long hold outlasts the control side's spin, so that the call sleeps.
    const std::chrono::microseconds holds[] = {std::chrono::microseconds(0),
                                               std::chrono::microseconds(100)};
    static_assert(BlockLock::kSpin < std::chrono::microseconds(100), "the call must sleep");
    constexpr int64_t kKeptOffNs = 50000;
    for (const std::chrono::microseconds hold_time : holds) {
        SCOPED_TRACE("block-side hold of " + std::to_string(hold_time.count()) + " us");
        BlockLock lock;
        std::atomic<bool> stop{false};
        std::atomic<bool> control_waiting{false};
        std::atomic<int> overtakes{0};  // blocks entered while the call waits
        constexpr int kCalls = 200;
        // An unfair lock would take minutes: the block side stops once it has overtaken
        // the calls a hundred times per call (a fair lock: a handful in all, and some
        // dozens for each call whose thread the machine keeps off a processor).
        constexpr int kMostOvertakes = 100 * kCalls;
        std::atomic<int> all_overtakes{0};
        long sections = 0;
        long audio_sections = 0;
        std::thread audio([&] {
            pin_to_cpu(0);
            while (!stop.load() && all_overtakes.load() < kMostOvertakes) {
                BlockLock::BlockHold hold(lock);
                const bool overtaking = control_waiting.load();
                overtakes += overtaking;
                all_overtakes += overtaking;
                ++sections;
                ++audio_sections;
                spin_for(hold_time);
            }
        });
        std::vector<int> judged;  // blocks that entered during each call whose thread ran
        std::thread control([&] {
            pin_to_cpu(1);
            for (int call = 0; call < kCalls; ++call) {
                const int64_t queued_before = run_queue_wait();
                control_waiting.store(true);
                int entered;
                {
                    std::lock_guard<BlockLock> hold(lock);
                    control_waiting.store(false);
                    entered = overtakes.exchange(0);
                    ++sections;
                }
                if (run_queue_wait() - queued_before < kKeptOffNs)
                    judged.push_back(entered);
                std::this_thread::yield();
            }
        });
        control.join();
        stop.store(true);
        audio.join();
        EXPECT_EQ(sections, audio_sections + kCalls);
        EXPECT_LT(all_overtakes.load(), kMostOvertakes) << "the block side kept overtaking";
        if (judged.size() < kCalls / 10)
            GTEST_SKIP() << "the machine kept the control thread off a processor in "
                         << kCalls - judged.size() << " of " << kCalls << " calls";
        std::sort(judged.begin(), judged.end());
        EXPECT_LE(judged[judged.size() * 9 / 10], 2)
            << "nine in ten calls whose thread ran saw at most two blocks enter first";
    }
}

// The freeze: a signal whose handler waits, in async-signal-safe steps, until
// it is let go.
std::atomic<bool> g_frozen{false};
std::atomic<bool> g_thaw{false};

void freeze_handler(int)
{
    g_frozen.store(true);
    while (!g_thaw.load()) {
        const timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

// A control call that waits for the lock but is not running (frozen by a
// signal inside its wait) must not hold up the block side: the audio thread
// lets the lock go and takes it again while the call stays frozen. A lock that
// serves in turn hands it to the frozen call instead, and the block side's
// second hold never comes while the call is frozen.
TEST(BlockLock, AQueuedCallThatIsNotRunningDoesNotHoldUpTheBlockSide)
{
    if (!proc_names_blocking_calls())
        GTEST_SKIP() << "/proc does not name the system call a thread is blocked in";
    // Without SA_RESTART the interrupted wait returns: ThreadSanitizer, which holds an
    // asynchronous signal back while a thread is in a system call it does not intercept,
    // then runs the handler at the lock's next atomic operation.
    struct sigaction action = {};
    action.sa_handler = freeze_handler;
    sigemptyset(&action.sa_mask);
    struct sigaction previous = {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    g_frozen.store(false);
    g_thaw.store(false);

    BlockLock lock;
    std::atomic<bool> audio_holds{false};
    std::atomic<bool> let_go{false};
    std::atomic<bool> took_again{false};
    std::atomic<bool> release{false};
    std::atomic<bool> control_entered{false};
    std::thread audio([&] {
        lock.lock_block();
        audio_holds.store(true);
        while (!let_go.load())
            std::this_thread::yield();
        lock.unlock_block();
        lock.lock_block();
        took_again.store(true);
        while (!release.load())
            std::this_thread::yield();
        lock.unlock_block();
    });
    ASSERT_TRUE(wait_for([&] { return audio_holds.load(); }));

    std::atomic<pid_t> control_id{0};
    std::thread control([&] {
        control_id.store(this_thread_id());
        std::lock_guard<BlockLock> hold(lock);
        control_entered.store(true);
    });
    const bool control_sleeps =
        wait_for([&] { return control_id.load() != 0 && sleeps_in_futex(control_id.load()); });
    bool frozen = false;
    bool taken_while_frozen = false;
    if (control_sleeps) {
        pthread_kill(control.native_handle(), SIGUSR1);
        frozen = wait_for([] { return g_frozen.load(); });
        if (frozen) {
            let_go.store(true);
            taken_while_frozen = wait_for([&] { return took_again.load(); });
        }
    }
    const bool entered_while_frozen = control_entered.load();
    // Everything runs to its end whatever the outcome, so that a failure does
    // not hang the program.
    g_thaw.store(true);
    let_go.store(true);
    release.store(true);
    audio.join();
    control.join();
    sigaction(SIGUSR1, &previous, nullptr);

    ASSERT_TRUE(control_sleeps) << "the control call never slept waiting for the lock";
    if (!frozen)
        GTEST_SKIP() << "the signal's handler did not run inside the control call's wait";
    EXPECT_TRUE(taken_while_frozen)
        << "the block side waited for a control call that only waited for the lock";
    EXPECT_FALSE(entered_while_frozen);
    EXPECT_TRUE(control_entered.load());
}

// Whichever side holds the lock, the other waits for it asleep (not spinning
// for as long as the hold lasts) and enters once it is let go.
TEST(BlockLock, TheWaitingSideSleepsUntilTheHolderLetsGo)
{
    if (!proc_names_blocking_calls())
        GTEST_SKIP() << "/proc does not name the system call a thread is blocked in";
    for (const bool block_side_waits : {true, false}) {
        SCOPED_TRACE(block_side_waits ? "the block side waits" : "a control call waits");
        BlockLock lock;
        std::atomic<pid_t> waiter_id{0};
        std::atomic<bool> entered{false};
        if (block_side_waits)
            lock.lock();
        else
            lock.lock_block();
        std::thread waiter([&] {
            waiter_id.store(this_thread_id());
            if (block_side_waits) {
                BlockLock::BlockHold hold(lock);
                entered.store(true);
            } else {
                std::lock_guard<BlockLock> hold(lock);
                entered.store(true);
            }
        });
        const bool sleeps =
            wait_for([&] { return waiter_id.load() != 0 && sleeps_in_futex(waiter_id.load()); });
        const bool entered_early = entered.load();
        if (block_side_waits)
            lock.unlock();
        else
            lock.unlock_block();
        const bool entered_after = wait_for([&] { return entered.load(); });
        waiter.join();
        EXPECT_TRUE(sleeps);
        EXPECT_FALSE(entered_early);
        EXPECT_TRUE(entered_after);
    }
}

// Two control threads and the block side take the lock over and over, each
// holding it for a varying short while; no two are ever inside at once, and
// every section counts. The plain counter makes a lapse a data race too.
TEST(BlockLock, ControlCallsAndBlocksExcludeEachOther)
{
    constexpr int kSections = 20000;
    BlockLock lock;
    long counter = 0;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    auto section = [&](int i) {
        if (inside.fetch_add(1) != 0)
            overlaps.fetch_add(1);
        ++counter;
        if (i % 64 == 0)
            spin_for(std::chrono::microseconds(i % 3 == 0 ? 30 : 2));
        inside.fetch_sub(1);
    };
    std::vector<std::thread> threads;
    for (int control = 0; control < 2; ++control)
        threads.emplace_back([&] {
            for (int i = 0; i < kSections; ++i) {
                std::lock_guard<BlockLock> hold(lock);
                section(i);
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < kSections; ++i) {
            BlockLock::BlockHold hold(lock);
            section(i);
        }
    });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(counter, 3L * kSections);
}

}  // namespace
