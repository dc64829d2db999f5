#ifndef VM3D_PLATFORM_RECURSIVE_LOCK_H
#define VM3D_PLATFORM_RECURSIVE_LOCK_H

#include <pthread.h>

/* A lock that the thread holding it may enter again; every enter is matched
 * by one leave. Initialise before the first use, destroy after the last. */
typedef struct platform_recursive_lock {
    pthread_mutex_t mutex;
} platform_recursive_lock;

/* 0 on success, else -1 (the lock must not be used then). */
int platform_lock_init(platform_recursive_lock* lock);
void platform_lock_enter(platform_recursive_lock* lock);
void platform_lock_leave(platform_recursive_lock* lock);
void platform_lock_destroy(platform_recursive_lock* lock);

#endif
