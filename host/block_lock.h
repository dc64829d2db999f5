#ifndef VM3D_HOST_BLOCK_LOCK_H
#define VM3D_HOST_BLOCK_LOCK_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>  // std::lock_guard, with which control calls take it

// The lock a source's blocks and its control calls share, with a side for
// each. Control calls take it with lock()/unlock() (so std::lock_guard works);
// the audio thread takes it with lock_block()/unlock_block() or a BlockHold.
//
// The block side waits only for a control call that holds the lock, inside
// its short change, never for one that is only waiting:
// - a control call that has to wait registers itself, spins briefly, then
//   sleeps on a futex; every unlock wakes it;
// - a block that finds the lock free while a control call is registered
//   leaves it free for at most kControlWindow, once per block. A waiting call
//   that is running (woken by the last unlock) takes it within that window,
//   so a block that renders back to back does not overtake it again and
//   again; a call that is not scheduled costs the block that window and no
//   more, and waits for a later block's window;
// - a block that finds the lock held announces itself, spins briefly, then
//   sleeps on a futex until the holder's unlock; control calls arriving
//   meanwhile wait behind it.
// So a block waits at most for the change in progress when it asks, one
// window, and the one change that entered in that window. Under starvation a
// control call may wait through several blocks.
//
// Neither side allocates or takes a mutex; an unlock is an atomic operation
// and, when someone sleeps, one futex wake, which never blocks. Uncontended,
// a lock is one compare-and-swap, an unlock one atomic and, and neither makes
// a system call. Not recursive: a thread must not take it twice, on either
// side. The bounds above hold for one block-side thread at a time; more still
// exclude each other and every control call.
class BlockLock {
public:
    BlockLock() = default;
    BlockLock(const BlockLock&) = delete;
    BlockLock& operator=(const BlockLock&) = delete;

    // The control side.
    void lock();
    void unlock();

    // The block side.
    void lock_block();
    void unlock_block();

    // The block side for the duration of a scope.
    class BlockHold {
    public:
        explicit BlockHold(BlockLock& lock) : _lock(lock) { _lock.lock_block(); }
        ~BlockHold() { _lock.unlock_block(); }
        BlockHold(const BlockHold&) = delete;
        BlockHold& operator=(const BlockHold&) = delete;

    private:
        BlockLock& _lock;
    };

    // How long a block leaves the free lock to a registered control call: a
    // woken thread that is running gets in within about 15 us, and this is far
    // below the shortest block period (64 frames at 48 kHz: 1.3 ms).
    static constexpr std::chrono::microseconds kControlWindow{50};
    // How long either side spins on a held lock before it sleeps: longer than
    // a control call's change, shorter than a block.
    static constexpr std::chrono::microseconds kSpin{10};

private:
    // Bits of _word, the futex word.
    static constexpr uint32_t kHeld = 1;
    static constexpr uint32_t kSleepers = 2;      // someone may sleep on _word
    static constexpr uint32_t kBlockPending = 4;  // the block side is next

    uint32_t* futex_word();
    // Marks that someone sleeps on a word last seen as `w` and sleeps while it
    // holds that; returns at once when it changed meanwhile. The caller tests
    // the lock again either way.
    void sleep_on(uint32_t w);

    std::atomic<uint32_t> _word{0};
    std::atomic<uint32_t> _control_waiters{0};  // control calls inside lock(), waiting
};

#endif
