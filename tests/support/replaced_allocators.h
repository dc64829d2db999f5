#ifndef VM3D_TESTS_SUPPORT_REPLACED_ALLOCATORS_H
#define VM3D_TESTS_SUPPORT_REPLACED_ALLOCATORS_H

// For a test program that replaces malloc, calloc, realloc, posix_memalign or
// aligned_alloc: the allocator being replaced (the sanitizer's when there is
// one, else the C library's). The sanitizer's start-up calls the replacements
// before its shadow memory exists, so neither they nor these are instrumented.

#include <cerrno>
#include <cstddef>

extern "C" void* __interceptor_malloc(size_t size) __attribute__((weak));
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __interceptor_calloc(size_t count, size_t size) __attribute__((weak));
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __interceptor_realloc(void* block, size_t size) __attribute__((weak));
extern "C" void* __libc_realloc(void* block, size_t size);
extern "C" int __interceptor_posix_memalign(void** block, size_t alignment, size_t size)
    __attribute__((weak));
extern "C" void* __interceptor_aligned_alloc(size_t alignment, size_t size) __attribute__((weak));
extern "C" void* __libc_memalign(size_t alignment, size_t size);

namespace vm3d_test {

__attribute__((no_sanitize_address, no_sanitize_undefined)) inline void* replaced_malloc(
    size_t size)
{
    return __interceptor_malloc ? __interceptor_malloc(size) : __libc_malloc(size);
}

__attribute__((no_sanitize_address, no_sanitize_undefined)) inline void* replaced_calloc(
    size_t count, size_t size)
{
    return __interceptor_calloc ? __interceptor_calloc(count, size) : __libc_calloc(count, size);
}

__attribute__((no_sanitize_address, no_sanitize_undefined)) inline void* replaced_realloc(
    void* block, size_t size)
{
    return __interceptor_realloc ? __interceptor_realloc(block, size) : __libc_realloc(block, size);
}

__attribute__((no_sanitize_address, no_sanitize_undefined)) inline int replaced_posix_memalign(
    void** block, size_t alignment, size_t size)
{
    if (__interceptor_posix_memalign)
        return __interceptor_posix_memalign(block, alignment, size);
    *block = __libc_memalign(alignment, size);
    return *block ? 0 : ENOMEM;
}

__attribute__((no_sanitize_address, no_sanitize_undefined)) inline void* replaced_aligned_alloc(
    size_t alignment, size_t size)
{
    return __interceptor_aligned_alloc ? __interceptor_aligned_alloc(alignment, size)
                                       : __libc_memalign(alignment, size);
}

}  // namespace vm3d_test

#endif
