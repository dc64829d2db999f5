#ifndef VM3D_FUZZ_COSTLY_SHARE_H
#define VM3D_FUZZ_COSTLY_SHARE_H
// Which inputs take a target's costly paths. Under the sanitizers a load can
// cost a thousand times what a refusal costs: a bzip2 stream makes the
// loader allocate megabytes afresh in each of its two passes, a load that
// reaches the samples designs two converter filters (also when the rates
// are equal), and a grid is 129600 bytes per candidate that each pass reads
// bytewise. A target takes such a path for a share of its inputs only,
// picked by a number drawn from all of an input's bytes: every mutation
// draws anew, so the fuzzer cannot settle on the costly paths and spends
// most of its time on the cheap ones around them, and yet any input reaches
// any path once a byte or two of it are right (the seed writer sets two such
// bytes in each seed).
#include <cstddef>
#include <cstdint>

namespace vm3d_fuzz {

// FNV-1a of the bytes, then a finalizer so that the low bits, which the
// shares test, depend on every bit of every byte.
inline uint32_t input_draw(const uint8_t* data, size_t size)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// The shares test the draw's low kShareBits bits only, so that a draw with
// all of them zero is in every share.
constexpr unsigned kShareBits = 12;

// Whether a draw falls into the share of one in 2^bits held by the bits of
// the draw from `first_bit` on; shares on disjoint bits are independent.
inline bool in_share(uint32_t draw, unsigned first_bit, unsigned bits)
{
    return ((draw >> first_bit) & ((1u << bits) - 1u)) == 0;
}

inline bool in_every_share(uint32_t draw)
{
    return in_share(draw, 0, kShareBits);
}

}  // namespace vm3d_fuzz

#endif
