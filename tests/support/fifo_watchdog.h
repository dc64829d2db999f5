#ifndef VM3D_TESTS_SUPPORT_FIFO_WATCHDOG_H
#define VM3D_TESTS_SUPPORT_FIFO_WATCHDOG_H

// Runs a call that is handed FIFOs in place of files and tells whether it got
// stuck waiting on one, so that a test fails where it would otherwise hang.
// Header-only and free of the test framework.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vm3d_test {

// True when `call` was still running after `grace` while a reader held one of
// the FIFOs open: it was waiting in a blocking open or read. Each time that is
// seen the FIFO's write end is opened and closed at once, which ends the wait
// (the reader then sees end of file), until the call returns.
inline bool blocks_on_fifos(const std::vector<std::string>& fifos,
                            const std::function<void()>& call,
                            std::chrono::milliseconds grace = std::chrono::seconds(2))
{
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    bool blocked = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (returned.wait_for(lock, grace, [&] { return done; }))
            return;
        while (!done) {
            lock.unlock();
            for (const std::string& fifo : fifos) {
                // Without a reader this fails at once (ENXIO) and wakes nobody.
                const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    close(fd);
                    lock.lock();
                    blocked = true;
                    lock.unlock();
                }
            }
            lock.lock();
            returned.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; });
        }
    });
    call();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    returned.notify_one();
    watchdog.join();
    return blocked;
}

}  // namespace vm3d_test

#endif
