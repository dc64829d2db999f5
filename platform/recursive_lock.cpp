/*
 * Wraps a pthread mutex of the recursive type, so nested enters by the holding thread count up
 * instead of deadlocking.
 */
#include "platform/recursive_lock.h"

int platform_lock_init(platform_recursive_lock* lock)
{
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0)
        return -1;
    int rc = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0)
        rc = pthread_mutex_init(&lock->mutex, &attributes);
    // An initialised mutex no longer depends on its attributes, so they are released on success
    // and failure alike.
    pthread_mutexattr_destroy(&attributes);
    return rc == 0 ? 0 : -1;
}

void platform_lock_enter(platform_recursive_lock* lock)
{
    pthread_mutex_lock(&lock->mutex);
}

void platform_lock_leave(platform_recursive_lock* lock)
{
    pthread_mutex_unlock(&lock->mutex);
}

void platform_lock_destroy(platform_recursive_lock* lock)
{
    pthread_mutex_destroy(&lock->mutex);
}
