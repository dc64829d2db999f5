#ifndef VM3D_FUZZ_FUZZ_INPUT_H
#define VM3D_FUZZ_FUZZ_INPUT_H
// Reading a fuzzer's bytes as a stream of values, and the check every target
// applies to what the engine answers. Shared by the targets under fuzz/ and
// by the test that replays their inputs.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vm3d_fuzz {

// Values taken from the front of the input; an exhausted input gives zeros.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    bool flag() { return (byte() & 1) != 0; }
    // A value in [0, count).
    uint32_t choice(uint32_t count) { return count ? byte() % count : 0; }
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(byte()) << (8 * i);
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    // Any bit pattern: NaN, infinities, huge and denormal values included.
    double f64()
    {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= uint64_t(byte()) << (8 * i);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // Mostly the plain value scaled by 0.76 to 1.24, sometimes a special
    // value (infinities, NaN, huge, denormal, signed zeros), sometimes any
    // bit pattern.
    double plain_or_any(double plain)
    {
        const uint8_t mode = byte();
        if (mode < 192)
            return plain * (1.0 + (int(mode) - 96) / 400.0);
        if (mode < 200) {
            const double special[8] = {HUGE_VAL, -HUGE_VAL, NAN, 1e300,
                                       -1e300,   4.9e-324,  0.0, -0.0};
            return special[mode - 192];
        }
        return f64();
    }
    const uint8_t* rest() const { return data_ + pos_; }
    size_t rest_size() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// An invariant of the engine that the input broke: report it and abort, so
// that the fuzzer records the input and a replay fails.
#define VM3D_FUZZ_CHECK(condition)                                                                 \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

}  // namespace vm3d_fuzz

#endif
