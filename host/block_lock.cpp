#include "host/block_lock.h"

void BlockLock::lock()
{
    const uint32_t ticket = _next_ticket.fetch_add(1);
    if (_now_serving.load() == ticket)
        return;
    // The sleeper count is raised before the turn is tested again, and
    // unlock() advances the turn before it reads the count: either unlock()
    // sees a sleeper and wakes it under the mutex, or this test already sees
    // the new turn.
    std::unique_lock<std::mutex> hold(_mutex);
    _sleepers.fetch_add(1);
    _turn.wait(hold, [&] { return _now_serving.load() == ticket; });
    _sleepers.fetch_sub(1);
}

void BlockLock::unlock()
{
    _now_serving.fetch_add(1);
    if (_sleepers.load() != 0) {
        std::lock_guard<std::mutex> hold(_mutex);
        _turn.notify_all();
    }
}
