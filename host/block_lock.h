#ifndef VM3D_HOST_BLOCK_LOCK_H
#define VM3D_HOST_BLOCK_LOCK_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The lock a source's blocks and its control calls share. It is taken in
// the order asked for (a ticket lock), so an audio thread that renders back
// to back cannot take it again ahead of a control call that is waiting: a
// call waits for the block in progress and no more, and a block waits at most
// for the short changes asked for before it. Uncontended, it costs two atomic
// operations each way and no system call. Not recursive.
class BlockLock {
public:
    void lock();
    void unlock();

private:
    std::atomic<uint32_t> _next_ticket{0};
    std::atomic<uint32_t> _now_serving{0};
    std::atomic<uint32_t> _sleepers{0};  // threads waiting on _turn
    std::mutex _mutex;
    std::condition_variable _turn;
};

#endif
