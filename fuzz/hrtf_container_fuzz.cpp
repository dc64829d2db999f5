// The loader past its CRC checks: the input is an inner block, which this
// target wraps into a valid container (CRC fields, entry rate, scrambling,
// optionally bzip2), so that mutations reach the inner header, the tables,
// the resampling and the grid.
//
// First byte: output rate (bits 0-2), resampling allowed (bit 3), bzip2
// (bit 4), grid padding (bit 5: an inner block shorter than its header
// implies is padded with zeros up to 256 KiB, so that small inputs reach the
// samples and the grid), a second entry at another rate (bit 6), the inner
// magic forced (bit 7).
//
// The costly paths run for a share of the inputs (fuzz/costly_share.h): the
// samples for one input in 16, the block of any other being cut one byte
// short of its records, so that its loads end just before the conversion;
// the grid padding for one in 8 of those; bzip2 for one input in 16, any
// other being stored.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/costly_share.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/load_checks.h"
#include "tools/hrtf_writer.h"

namespace {

// Room for a grid of one candidate per cell beside a few thousand
// directions, or of two beside a few dozen: larger blocks only cost time
// (every pass reads them bytewise), reaching no other code. Also the bound
// of what is compressed.
constexpr int64_t kLargestPadding = 256 << 10;

// The shares, as bits of the input's draw.
constexpr unsigned kSamplesShareBit = 0, kSamplesShareBits = 4;
constexpr unsigned kGridShareBit = 4, kGridShareBits = 3;
constexpr unsigned kBzip2ShareBit = 8, kBzip2ShareBits = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint32_t draw = vm3d_fuzz::input_draw(data, size);
    const bool samples = vm3d_fuzz::in_share(draw, kSamplesShareBit, kSamplesShareBits);
    const bool grid = samples && vm3d_fuzz::in_share(draw, kGridShareBit, kGridShareBits);
    const bool bzip2 = vm3d_fuzz::in_share(draw, kBzip2ShareBit, kBzip2ShareBits);

    vm3d_fuzz::FuzzInput in(data, size);
    const uint8_t config = in.byte();
    std::vector<uint8_t> inner(in.rest(), in.rest() + in.rest_size());
    if (inner.size() > size_t(kLargestPadding))
        return 0;
    if ((config & 0x80) && inner.size() >= 8)
        std::memcpy(inner.data(), "HRTFqmk2", 8);
    if (inner.size() >= vm3d_tools::kInnerHeaderSize) {
        const int64_t n = vm3d_tools::get_i32(inner, vm3d_tools::kInnerCountOffset);
        const int64_t l = vm3d_tools::get_i32(inner, vm3d_tools::kInnerLengthOffset);
        const int64_t h = vm3d_tools::get_i32(inner, vm3d_tools::kInnerCandidatesOffset);
        // Records past kLargestPadding never fit, cut or padded.
        if (n > 0 && l > 0 && n < kLargestPadding && l < kLargestPadding) {
            const int64_t records_end = 64 + 16 * n + 4 * l * n;
            if (!samples && records_end <= int64_t(inner.size())) {
                inner.resize(size_t(records_end - 1));
            } else if (grid && (config & 0x20) && h > 0 && h < 16) {
                const int64_t needed = records_end + 129600 * h;
                if (needed > int64_t(inner.size()) && needed <= kLargestPadding)
                    inner.resize(size_t(needed), 0);
            }
        }
    }
    vm3d_tools::set_inner_block_crc(inner);
    const uint32_t crc = inner.size() >= 24 ? uint32_t(vm3d_tools::get_i32(inner, 20)) : 0u;
    const int32_t data_rate =
        inner.size() >= 16 ? vm3d_tools::get_i32(inner, vm3d_tools::kInnerRateOffset) : 48000;

    std::vector<uint8_t> packed = inner;
    if ((config & 0x10) && bzip2)
        packed = vm3d_tools::bzip2_compress(inner, 9);
    std::vector<vm3d_tools::ContainerEntry> entries;
    entries.push_back(vm3d_tools::make_packed_entry(data_rate, crc, packed));
    if (config & 0x40)
        entries.push_back(
            vm3d_tools::make_packed_entry(vm3d_fuzz::output_rate_of(config + 1), crc ^ 1u, packed));
    const std::vector<uint8_t> image = vm3d_tools::write_container(entries);
    // Outside the samples share an accepted image converts nothing: its
    // loads are cheap and run too.
    vm3d_fuzz::check_load(image.data(), static_cast<int32_t>(image.size()),
                          vm3d_fuzz::output_rate_of(config), (config >> 3) & 1, true);
    return 0;
}
