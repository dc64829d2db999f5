#include "host/block_lock.h"

#include "platform/futex.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the futex word is a plain 32-bit word");

uint32_t* BlockLock::futex_word()
{
    return reinterpret_cast<uint32_t*>(&_word);
}

// Whoever sleeps sets kSleepers first and sleeps only while the word still
// holds what it tested; every unlock clears kSleepers and, when it was set,
// wakes every sleeper. So no sleeper misses the unlock it waits for.

void BlockLock::sleep_on(uint32_t w)
{
    if (!(w & kSleepers)) {
        if (!_word.compare_exchange_weak(w, w | kSleepers, std::memory_order_relaxed,
                                         std::memory_order_relaxed))
            return;
        w |= kSleepers;
    }
    platform_futex_wait(futex_word(), w);
}

void BlockLock::lock()
{
    uint32_t w = 0;
    if (_word.compare_exchange_strong(w, kHeld, std::memory_order_acquire,
                                      std::memory_order_relaxed))
        return;
    // Registered before the word is tested again, so that a block that finds
    // the lock free from now on leaves it to this call for a window.
    _control_waiters.fetch_add(1);
    bool spinning = true;
    const Clock::time_point spin_until = Clock::now() + kSpin;
    for (;;) {
        w = _word.load(std::memory_order_relaxed);
        if (!(w & (kHeld | kBlockPending))) {
            if (_word.compare_exchange_weak(w, w | kHeld, std::memory_order_acquire,
                                            std::memory_order_relaxed))
                break;
            continue;
        }
        if (spinning && Clock::now() < spin_until) {
            platform_spin_pause();
            continue;
        }
        spinning = false;
        sleep_on(w);
    }
    _control_waiters.fetch_sub(1, std::memory_order_relaxed);
}

// Nothing of the lock is read after the fetch_and: a thread that takes it
// next may destroy it (a source's destruction) before the wake, which only
// passes the word's address to the kernel.
void BlockLock::unlock()
{
    if (_word.fetch_and(~(kHeld | kSleepers), std::memory_order_release) & kSleepers)
        platform_futex_wake_all(futex_word());
}

void BlockLock::lock_block()
{
    uint32_t w = _word.load(std::memory_order_relaxed);
    if (w == 0 && _control_waiters.load() == 0 &&
        _word.compare_exchange_strong(w, kHeld, std::memory_order_acquire,
                                      std::memory_order_relaxed))
        return;
    bool window_spent = false;
    bool spin_started = false;
    bool spinning = true;
    Clock::time_point spin_until;
    for (;;) {
        w = _word.load(std::memory_order_relaxed);
        if (!(w & kHeld)) {
            if (!window_spent && _control_waiters.load() != 0) {
                // The window: the lock stays free until a control call takes
                // it, or no call waits any more, or the window ends.
                window_spent = true;
                const Clock::time_point until = Clock::now() + kControlWindow;
                while (!(_word.load(std::memory_order_relaxed) & kHeld) &&
                       _control_waiters.load(std::memory_order_relaxed) != 0 &&
                       Clock::now() < until)
                    platform_spin_pause();
                continue;
            }
            if (_word.compare_exchange_weak(w, (w & ~kBlockPending) | kHeld,
                                            std::memory_order_acquire, std::memory_order_relaxed))
                return;
            continue;
        }
        // A control call holds the lock: this block is next, whatever waits.
        window_spent = true;
        if (!spin_started) {
            spin_started = true;
            spin_until = Clock::now() + kSpin;
        }
        if (!(w & kBlockPending)) {
            if (!_word.compare_exchange_weak(w, w | kBlockPending, std::memory_order_relaxed,
                                             std::memory_order_relaxed))
                continue;
            w |= kBlockPending;
        }
        if (spinning && Clock::now() < spin_until) {
            platform_spin_pause();
            continue;
        }
        spinning = false;
        sleep_on(w);
    }
}

void BlockLock::unlock_block()
{
    unlock();
}
