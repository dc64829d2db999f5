// Writes the seed corpus of the fuzz targets (fuzz/corpus/<name>/) with the
// project's own data file writer: small synthetic data sets in the layouts
// the loader takes, and settings streams for the per-block target; and, under
// fuzz/regressions/<name>/, the inputs of faults found by hand before the
// targets could find them. The loader seeds are small: only one holds a grid
// (bzip2, so that the file stays small), and each is in every costly share
// of its target (fuzz/costly_share.h).
//   vm3d-fuzz-seeds <fuzz folder>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/call_sequence_seeds.h"
#include "fuzz/costly_share.h"
#include "fuzz/source_blocks_input.h"
#include "tools/hrtf_writer.h"
#include "tools/synthetic_hrtf.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vm3d_tools::EntryOptions;
using vm3d_tools::HrtfBlockData;
using vm3d_tools::Packing;

// Six directions (the four horizontal cardinal ones and both poles).
HrtfBlockData six_directions(int rate, int length, int candidates)
{
    vm3d_tools::SyntheticHrtfOptions o;
    o.sample_rate = rate;
    o.hrir_length = length;
    o.azimuth_step = 90.0;
    o.elevation_step = 90.0;
    const vm3d_tools::SyntheticHrtf s = vm3d_tools::synthetic_hrtf(o);
    return vm3d_tools::quantize_hrirs(s.elevations, s.azimuths, s.left, s.right, s.sample_rate,
                                      candidates);
}

Bytes with_config(uint8_t config, const Bytes& rest)
{
    Bytes b(rest.size() + 1);
    b[0] = config;
    std::copy(rest.begin(), rest.end(), b.begin() + 1);
    return b;
}

bool save(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes)
{
    std::filesystem::create_directories(folder);
    return vm3d_tools::save_bytes((folder / name).string(), bytes);
}

// Sets the two bytes at `offset`, which the target never reads, so that the
// input's draw passes `wanted`. False if no value does.
template <typename Wanted>
bool put_in_share(Bytes& input, size_t offset, Wanted wanted)
{
    for (uint32_t v = 0; v < 65536; ++v) {
        input[offset] = uint8_t(v);
        input[offset + 1] = uint8_t(v >> 8);
        if (wanted(vm3d_fuzz::input_draw(input.data(), input.size())))
            return true;
    }
    return false;
}

// So that the input falls into every costly share: a seed or a recorded
// finding takes all the paths it is written for (1 value in 4096 does, on
// average).
bool put_in_every_share(Bytes& input, size_t offset)
{
    return put_in_share(input, offset, vm3d_fuzz::in_every_share);
}

// Unread bytes, in the input of either target: the last two of the
// container header (loader) or of the inner header (container target).
constexpr size_t kFillerOffset = 1 + 62;

bool save_seed(const std::filesystem::path& folder, const std::string& name, Bytes input)
{
    return put_in_every_share(input, kFillerOffset) && save(folder, name, input);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vm3d-fuzz-seeds <fuzz folder>\n");
        return 2;
    }
    const std::filesystem::path corpus = std::filesystem::path(argv[1]) / "corpus";
    const std::filesystem::path regressions = std::filesystem::path(argv[1]) / "regressions";
    bool ok = true;

    // Loader: config byte (rate index, resampling bit 3), then the image.
    // The stored blocks end before their grids: they reach the samples, and
    // the grid only in the bzip2 seed.
    {
        const std::filesystem::path d = corpus / "hrtf_loader";
        EntryOptions stored;
        stored.packing = Packing::kStored;
        stored.edit_before_crc = [](Bytes& b) {
            b.resize(b.size() - 129600u * uint32_t(vm3d_tools::get_i32(
                                              b, vm3d_tools::kInnerCandidatesOffset)));
        };
        ok &= save_seed(
            d, "stored-48k",
            with_config(0, vm3d_tools::write_hrtf_image({six_directions(48000, 8, 1)}, stored)));
        ok &=
            save_seed(d, "bzip2-44k-to-48k",
                      with_config(8, vm3d_tools::write_hrtf_image({six_directions(44100, 16, 1)})));
        ok &= save_seed(d, "stored-two-rates",
                        with_config(1, vm3d_tools::write_hrtf_image({six_directions(48000, 8, 1),
                                                                     six_directions(44100, 8, 3)},
                                                                    stored)));
        ok &= save_seed(
            d, "stored-96k-to-8k",
            with_config(12, vm3d_tools::write_hrtf_image({six_directions(96000, 32, 2)}, stored)));
    }
    // Container target: config byte, then an inner block cut before its grid
    // (the target pads it when bit 5 is set, in the grid share).
    {
        const std::filesystem::path d = corpus / "hrtf_container";
        const struct {
            const char* name;
            uint8_t config;
            HrtfBlockData data;
        } seeds[] = {
            {"stored-48k", 0x20, six_directions(48000, 8, 1)},
            {"bzip2-44k-to-48k", 0x38, six_directions(44100, 12, 2)},
            {"two-entries-96k", 0x62, six_directions(96000, 16, 1)},
        };
        for (const auto& s : seeds) {
            Bytes inner = vm3d_tools::build_inner_block(s.data);
            inner.resize(inner.size() - 129600u * uint32_t(s.data.candidates));
            ok &= save_seed(d, s.name, with_config(s.config, inner));
        }
    }
    // Per-block target: bytes near 100 keep every double near its plain
    // value, and their parities set the later switches; the first bytes, in
    // the order the target reads them, set the block length, keep it and the
    // response length from being replaced, and choose the mode and the
    // interpolated pairs. The last two bytes, read by no seed, put the seed
    // into the long-HRIR share (HRIRs of 64 samples) or out of it.
    {
        namespace sb = vm3d_fuzz::source_blocks;
        const std::filesystem::path d = corpus / "source_blocks";
        const struct {
            const char* name;
            uint8_t block;  // index into the block lengths 2, 4, 8, 16, 32, 64
            bool room, interpolated, long_hrirs;
        } seeds[] = {
            {"settings-0", 5, false, false, false},
            {"settings-1", 1, true, false, false},
            {"settings-2", 4, false, true, false},
            {"settings-3", 0, true, true, false},
            {"settings-4", 2, false, false, false},
            {"settings-5", 3, true, false, false},
            {"long-hrirs-room-32", 4, true, true, true},
            {"long-hrirs-room-64", 5, true, true, true},
            {"long-hrirs-fast-8", 2, false, false, true},
            {"long-hrirs-room-8", 2, true, false, true},
        };
        uint32_t state = 12345;
        for (const auto& seed : seeds) {
            Bytes b(900);
            for (uint8_t& v : b) {
                state = state * 1664525u + 1013904223u;
                v = uint8_t(96 + (state >> 24) % 9);
            }
            b[sb::kBlockByte] = uint8_t(96 + seed.block);  // 96 is 0 modulo 6
            b[sb::kBlockKeptByte] = 100;
            b[sb::kResponseKeptByte] = 100;
            b[sb::kRoomModeByte] = seed.room ? 101 : 100;
            b[sb::kInterpolateByte] = seed.interpolated ? 100 : 101;
            ok &= put_in_share(b, b.size() - 2, [&](uint32_t draw) {
                return vm3d_fuzz::in_share(draw, sb::kLongHrirsShareBit, sb::kLongHrirsShareBits) ==
                       seed.long_hrirs;
            });
            ok &= save(d, seed.name, b);
        }
    }
    // A 144-byte file whose inner block claims N = L = 2^30: the data set
    // size overflowed 64 bits and the query answered 129600 bytes.
    {
        EntryOptions stored;
        stored.packing = Packing::kStored;
        stored.edit_before_crc = [](Bytes& b) {
            vm3d_tools::put_i32(b, vm3d_tools::kInnerCountOffset, 1 << 30);
            vm3d_tools::put_i32(b, vm3d_tools::kInnerLengthOffset, 1 << 30);
            b.resize(vm3d_tools::kInnerHeaderSize);
        };
        ok &= save_seed(
            regressions / "hrtf_loader", "size-sum-past-64-bits",
            with_config(0, vm3d_tools::write_hrtf_image({six_directions(48000, 8, 1)}, stored)));
    }
    ok &= vm3d_fuzz::write_call_sequence_seeds(corpus / "call_sequence");
    return ok ? 0 : 1;
}
