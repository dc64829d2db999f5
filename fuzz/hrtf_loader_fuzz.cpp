// The loader and its size query on any bytes. The first byte picks the
// output rate (its low three bits) and whether resampling is allowed (bit
// 3); the rest is the image.
//
// The costly paths run for one input in 8 (fuzz/costly_share.h): the loads
// of an image that the query accepts, an image longer than 4 KiB, and an
// image whose chosen entry is a bzip2 stream. Outside the share the last two
// are refused before the loader sees them; for any other image the query
// runs, and the load too when the query refuses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/costly_share.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/load_checks.h"
#include "tools/hrtf_writer.h"

namespace {

// Every pass of the loader unscrambles a stored block and computes its CRC
// bytewise; no path needs a longer image.
constexpr size_t kLargestCheapImage = 4 << 10;
constexpr unsigned kCostlyShareBits = 3;

int32_t read_i32(const uint8_t* p)
{
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
}

// Whether the loader would unpack a bzip2 stream: the entry it takes (the
// nearest rate, the later of equal distances) lies in the image, and its
// block, unscrambled, starts with the stream header. A wrong answer costs
// only time or refuses an image outside the costly share.
bool unpacks_bzip2(const uint8_t* image, size_t size, int32_t output_rate, bool allow_resample)
{
    using namespace vm3d_tools;
    if (size < size_t(kContainerHeaderSize) || std::memcmp(image, "TFBCqmk1", 8) != 0)
        return false;
    const int32_t count = read_i32(image + kContainerCountOffset);
    if (count <= 0 || count > kMaxEntries ||
        size < size_t(kContainerHeaderSize) + size_t(kEntrySize) * size_t(count))
        return false;
    const uint8_t* chosen = nullptr;
    int64_t best = -1;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* entry = image + kContainerHeaderSize + kEntrySize * i;
        const int64_t distance = std::llabs(int64_t(read_i32(entry)) - output_rate);
        if (best < 0 || distance <= best) {
            best = distance;
            chosen = entry;
        }
    }
    if (best != 0 && !allow_resample)
        return false;
    const int64_t offset = read_i32(chosen + 4), block = read_i32(chosen + 8);
    if (block < 4 || offset < 0 || offset + block > int64_t(size))
        return false;
    std::vector<uint8_t> head(image + offset, image + offset + 4);
    scramble_block(head, uint32_t(read_i32(chosen + 12)));
    return std::memcmp(head.data(), "BZh9", 4) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bool costly = vm3d_fuzz::in_share(vm3d_fuzz::input_draw(data, size), 0, kCostlyShareBits);
    vm3d_fuzz::FuzzInput in(data, size);
    const uint8_t config = in.byte();
    if (in.rest_size() > 0x7FFFFFFF)
        return 0;
    const int32_t output_rate = vm3d_fuzz::output_rate_of(config);
    const int32_t allow_resample = (config >> 3) & 1;
    if (!costly && (in.rest_size() > kLargestCheapImage ||
                    unpacks_bzip2(in.rest(), in.rest_size(), output_rate, allow_resample != 0)))
        return 0;
    vm3d_fuzz::check_load(in.rest(), static_cast<int32_t>(in.rest_size()), output_rate,
                          allow_resample, costly);
    return 0;
}
