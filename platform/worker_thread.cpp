/*
 * Runs an entry on a pthread; the started and joined flags tell whether a join or a detach is
 * still due.
 */
#include "platform/worker_thread.h"

static void* run_entry(void* handle)
{
    platform_thread* thread = (platform_thread*)handle;
    // Written without a lock: pthread_join in platform_thread_wait makes it visible to the waiter.
    thread->exit_code = thread->entry(thread->argument);
    return 0;
}

int platform_thread_start(platform_thread* thread, platform_thread_entry entry, void* argument)
{
    // Filled in before pthread_create, because the new thread may read them at once.
    thread->entry = entry;
    thread->argument = argument;
    thread->exit_code = 0;
    thread->joined = 0;
    thread->started = pthread_create(&thread->id, 0, run_entry, thread) == 0;
    return thread->started ? 0 : -1;
}

void platform_thread_wait(platform_thread* thread)
{
    if (!thread->started || thread->joined)
        return;
    pthread_join(thread->id, 0);
    thread->joined = 1;
}

void platform_thread_close(platform_thread* thread)
{
    if (thread->started && !thread->joined)
        pthread_detach(thread->id);
    thread->started = 0;
    thread->joined = 0;
}
