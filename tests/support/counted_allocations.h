#ifndef VM3D_TESTS_SUPPORT_COUNTED_ALLOCATIONS_H
#define VM3D_TESTS_SUPPORT_COUNTED_ALLOCATIONS_H

// Counts the allocations a call makes on the calling thread. Including this
// header replaces, for the whole test program, malloc, calloc, realloc,
// posix_memalign, aligned_alloc and every form of operator new and delete
// (the shared library opened with dlopen calls them too); each passes through
// to the allocator it replaces (see replaced_allocators.h). Include it in one
// file of a program only.

#include <cstddef>
#include <cstdlib>
#include <new>

#include "tests/support/replaced_allocators.h"

namespace vm3d_test {

namespace counted_allocations_detail {

// Per thread, so that a count sees only the thread under test; constant
// initialised, so the allocator's first callers find them ready.
inline thread_local bool counting = false;
inline thread_local long count = 0;

__attribute__((no_sanitize_address, no_sanitize_undefined)) inline void note()
{
    if (counting)
        ++count;
}

__attribute__((no_sanitize_address, no_sanitize_undefined)) inline void* new_block(size_t size)
{
    note();
    void* block = replaced_malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    return block;
}

__attribute__((no_sanitize_address, no_sanitize_undefined)) inline void* new_aligned_block(
    size_t size, std::align_val_t alignment)
{
    note();
    void* block = nullptr;
    const size_t a = static_cast<size_t>(alignment) < sizeof(void*)
                         ? sizeof(void*)
                         : static_cast<size_t>(alignment);
    if (replaced_posix_memalign(&block, a, size ? size : 1) != 0)
        throw std::bad_alloc();
    return block;
}

}  // namespace counted_allocations_detail

// The allocations `call` makes on this thread.
template <typename Call>
long allocations_during(Call&& call)
{
    namespace d = counted_allocations_detail;
    d::count = 0;
    d::counting = true;
    call();
    d::counting = false;
    return d::count;
}

}  // namespace vm3d_test

#define VM3D_COUNTED __attribute__((no_sanitize_address, no_sanitize_undefined))

extern "C" VM3D_COUNTED void* malloc(size_t size)
{
    vm3d_test::counted_allocations_detail::note();
    return vm3d_test::replaced_malloc(size);
}

extern "C" VM3D_COUNTED void* calloc(size_t count, size_t size)
{
    vm3d_test::counted_allocations_detail::note();
    return vm3d_test::replaced_calloc(count, size);
}

extern "C" VM3D_COUNTED void* realloc(void* block, size_t size)
{
    vm3d_test::counted_allocations_detail::note();
    return vm3d_test::replaced_realloc(block, size);
}

extern "C" VM3D_COUNTED int posix_memalign(void** block, size_t alignment, size_t size)
{
    vm3d_test::counted_allocations_detail::note();
    return vm3d_test::replaced_posix_memalign(block, alignment, size);
}

extern "C" VM3D_COUNTED void* aligned_alloc(size_t alignment, size_t size)
{
    vm3d_test::counted_allocations_detail::note();
    return vm3d_test::replaced_aligned_alloc(alignment, size);
}

// operator new and delete over the replaced malloc and free, so that blocks
// of either kind meet one allocator (the sanitizer matches them by kind).
VM3D_COUNTED void* operator new(size_t size)
{
    return vm3d_test::counted_allocations_detail::new_block(size);
}
VM3D_COUNTED void* operator new[](size_t size)
{
    return vm3d_test::counted_allocations_detail::new_block(size);
}
VM3D_COUNTED void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return vm3d_test::counted_allocations_detail::new_block(size);
    } catch (...) {
        return nullptr;
    }
}
VM3D_COUNTED void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    try {
        return vm3d_test::counted_allocations_detail::new_block(size);
    } catch (...) {
        return nullptr;
    }
}
VM3D_COUNTED void* operator new(size_t size, std::align_val_t alignment)
{
    return vm3d_test::counted_allocations_detail::new_aligned_block(size, alignment);
}
VM3D_COUNTED void* operator new[](size_t size, std::align_val_t alignment)
{
    return vm3d_test::counted_allocations_detail::new_aligned_block(size, alignment);
}
VM3D_COUNTED void* operator new(size_t size, std::align_val_t alignment,
                                const std::nothrow_t&) noexcept
{
    try {
        return vm3d_test::counted_allocations_detail::new_aligned_block(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
VM3D_COUNTED void* operator new[](size_t size, std::align_val_t alignment,
                                  const std::nothrow_t&) noexcept
{
    try {
        return vm3d_test::counted_allocations_detail::new_aligned_block(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

VM3D_COUNTED void operator delete(void* block) noexcept
{
    std::free(block);
}
VM3D_COUNTED void operator delete[](void* block) noexcept
{
    std::free(block);
}
VM3D_COUNTED void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}
VM3D_COUNTED void operator delete[](void* block, size_t) noexcept
{
    std::free(block);
}
VM3D_COUNTED void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
VM3D_COUNTED void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
VM3D_COUNTED void operator delete(void* block, std::align_val_t) noexcept
{
    std::free(block);
}
VM3D_COUNTED void operator delete[](void* block, std::align_val_t) noexcept
{
    std::free(block);
}
VM3D_COUNTED void operator delete(void* block, size_t, std::align_val_t) noexcept
{
    std::free(block);
}
VM3D_COUNTED void operator delete[](void* block, size_t, std::align_val_t) noexcept
{
    std::free(block);
}
VM3D_COUNTED void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}
VM3D_COUNTED void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}

#undef VM3D_COUNTED

#endif
