#ifndef VM3D_TESTS_SUPPORT_LEAK_CHECK_H
#define VM3D_TESTS_SUPPORT_LEAK_CHECK_H

// A LeakSanitizer check at this point of a test: true when no allocation
// has become unreachable so far. Without the sanitizer it answers true (the
// sanitized CI run checks for real).

#if defined(__SANITIZE_ADDRESS__)
#define VM3D_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VM3D_TEST_LSAN 1
#endif
#endif

#ifdef VM3D_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace vm3d_test {

inline bool nothing_leaked()
{
#ifdef VM3D_TEST_LSAN
    return __lsan_do_recoverable_leak_check() == 0;
#else
    return true;
#endif
}

}  // namespace vm3d_test

#endif
