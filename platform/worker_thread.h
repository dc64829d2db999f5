#ifndef VM3D_PLATFORM_WORKER_THREAD_H
#define VM3D_PLATFORM_WORKER_THREAD_H

#include <pthread.h>
#include <stdint.h>

/* The body of a worker thread: one argument, an exit code. */
typedef uint32_t (*platform_thread_entry)(void* argument);

/* A started worker thread. The thread that started it waits for it and then
 * closes the handle; closing a handle that was never waited for lets the
 * thread finish on its own. */
typedef struct platform_thread {
    pthread_t id;
    platform_thread_entry entry;
    void* argument;
    uint32_t exit_code;
    int32_t started;
    int32_t joined;
} platform_thread;

/* Starts `entry(argument)` on a new thread with the default stack size.
 * 0 when it runs, else -1 (the handle then holds no thread). The handle must
 * stay in place until it is closed. */
int platform_thread_start(platform_thread* thread, platform_thread_entry entry, void* argument);

/* Blocks without a time limit until the thread has ended; its exit code then
 * stands in exit_code. Waiting again, or on a handle holding no thread, returns
 * at once. */
void platform_thread_wait(platform_thread* thread);

/* Releases the handle. */
void platform_thread_close(platform_thread* thread);

#endif
