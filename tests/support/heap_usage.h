#ifndef VM3D_TESTS_SUPPORT_HEAP_USAGE_H
#define VM3D_TESTS_SUPPORT_HEAP_USAGE_H

// Bytes the process's allocator has handed out and not taken back: the
// sanitizer's figure in a sanitizer build (its allocator replaces the C
// library's), else the C library's, its arenas' blocks and the large blocks
// it maps on their own alike.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's own figure (declared here: GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#else
#include <malloc.h>
#endif

namespace vm3d_test {

inline size_t heap_bytes_in_use()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace vm3d_test

#endif
