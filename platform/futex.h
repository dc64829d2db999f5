#ifndef VM3D_PLATFORM_FUTEX_H
#define VM3D_PLATFORM_FUTEX_H

#include <stdint.h>

/* Sleeping on a 32-bit word of this process's memory (4-byte aligned, changed
 * only with atomic operations), without a lock of the kernel's or the C
 * library's that another thread could hold. */

/* Sleeps while *word holds `expected`: returns at once when it holds another
 * value, else when platform_futex_wake_all is called on the word, or early (a
 * signal). The caller tests its condition again in every case. */
void platform_futex_wait(const uint32_t* word, uint32_t expected);

/* Wakes every thread sleeping on `word`. Never blocks. A word whose memory
 * was freed and reused meanwhile only wakes its new sleepers early. */
void platform_futex_wake_all(const uint32_t* word);

/* A hint to the processor inside a spin loop. */
static inline void platform_spin_pause(void)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

#endif
