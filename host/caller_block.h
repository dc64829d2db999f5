#ifndef VM3D_HOST_CALLER_BLOCK_H
#define VM3D_HOST_CALLER_BLOCK_H

#include <cstddef>
#include <cstdint>

// Caller blocks may start at any address: the library carves from the first
// boundary of this alignment inside them, and the size queries answer the
// room for that on top of what is carved. 64 bytes cover every record and
// vector the engine lays into a block (its FFT buffers align themselves).
constexpr uint64_t kCallerBlockSlack = 63;

inline void* AlignCallerBlock(void* block)
{
    if (!block)
        return nullptr;
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    return reinterpret_cast<void*>((address + kCallerBlockSlack) & ~(uintptr_t)kCallerBlockSlack);
}

#endif
