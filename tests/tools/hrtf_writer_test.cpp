/*
 * Checks the bytes the HRTF writer produces by decoding them independently of it. The main test
 * walks the container's directory, then undoes each entry's scrambling and any compression and
 * compares the inner block field by field with its source. The other tests cover the limit on
 * entries and the conversion of float HRIRs to 16-bit frames.
 */
#include "tools/hrtf_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/hrtf/crc32.h"
#include "engine/hrtf/random_generator.h"
#include "tests/support/hrtf_files.h"
#include "vellamore3d/engine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Assembles little-endian bytes whatever the host's byte order. Like the two readers below it does
// no bounds check, so tests assert the size first.
uint32_t u32_at(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

double f64_at(const Bytes& b, size_t at)
{
    uint64_t bits = 0;
    // Starts from byte 7, the most significant, so that byte 0 ends in the low bits.
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | b[at + i];
    double v;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}

int16_t i16_at(const Bytes& b, size_t at)
{
    // The final cast restores the sign: bytes FF FF make 65535, which becomes -1.
    return static_cast<int16_t>(uint16_t(b[at]) | uint16_t(b[at + 1]) << 8);
}

// The keystream as the engine defines it: seed from the CRC field's low 31
// bits (the built-in seed for 0), the initialising draw dropped, then the low
// byte of one draw per byte.
Bytes unscrambled(Bytes block, uint32_t crc)
{
    random_generator g{};
    g.state = static_cast<int32_t>(crc & 0x7FFFFFFFu);
    // Also reached with a CRC of 0x80000000, since the top bit is masked off.
    if (g.state == 0)
        g.state = HRTF_FALLBACK_SEED;
    random_next(&g.last_output, &g.state, g.table, 1);
    // XOR with the same keystream both scrambles and restores, so this is the writer's step run
    // again.
    for (uint8_t& b : block)
        b ^= static_cast<uint8_t>(random_next(&g.last_output, &g.state, g.table, 0) & 0xFF);
    return block;
}

Bytes bunzip2_with_the_program(const Bytes& stream)
{
    // The process id keeps test programs running at the same time from sharing files.
    const std::string base = testing::TempDir() + "vm3d_writer_" + std::to_string(getpid());
    EXPECT_TRUE(vm3d_tools::save_bytes(base + ".bz2", stream));
    const std::string command = "/usr/bin/bzip2 -d -c '" + base + ".bz2' > '" + base + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(base, std::ios::binary);
    Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(base.c_str());
    std::remove((base + ".bz2").c_str());
    return out;
}

TEST(HrtfWriter, ContainerAndInnerBlocksFollowTheFileLayout)
{
    const vm3d_tools::HrtfBlockData a = vm3d_test::small_block(44100, 5, 2, 0.75f);
    const vm3d_tools::HrtfBlockData b = vm3d_test::small_block(48000, 3, 1);
    vm3d_tools::EntryOptions stored;
    stored.packing = vm3d_tools::Packing::kStored;
    const Bytes image =
        vm3d_tools::write_container({vm3d_tools::make_entry(a), vm3d_tools::make_entry(b, stored)});

    // 64 bytes of header and two directory entries of 16 bytes each; the first block follows
    // directly at 96.
    ASSERT_GE(image.size(), 96u);
    EXPECT_EQ(std::memcmp(image.data(), "TFBCqmk1", 8), 0);
    EXPECT_EQ(u32_at(image, 8), 2u);
    for (size_t i = 12; i < 64; ++i)
        EXPECT_EQ(image[i], 0) << i;

    const vm3d_tools::HrtfBlockData* sets[] = {&a, &b};
    size_t expected_offset = 96;
    for (int e = 0; e < 2; ++e) {
        SCOPED_TRACE(e);
        const vm3d_tools::HrtfBlockData& set = *sets[e];
        // Each entry holds four 32-bit fields: sample rate, offset, size and CRC.
        const size_t entry = 64 + 16 * e;
        EXPECT_EQ(static_cast<int32_t>(u32_at(image, entry)), set.sample_rate);
        const size_t offset = u32_at(image, entry + 4), size = u32_at(image, entry + 8);
        const uint32_t crc = u32_at(image, entry + 12);
        EXPECT_EQ(offset, expected_offset);
        expected_offset += size;
        // Must stop the test here, as the iterators below would otherwise run past the image.
        ASSERT_LE(offset + size, image.size());
        Bytes block =
            unscrambled(Bytes(image.begin() + offset, image.begin() + offset + size), crc);
        // Unscrambling comes first because the compressed stream is what was scrambled. Only the
        // first entry is compressed; the second was made with kStored.
        if (e == 0) {
            ASSERT_EQ(std::memcmp(block.data(), "BZh9", 4), 0);
            block = bunzip2_with_the_program(block);
        }

        const size_t n = set.elevations.size(), l = set.hrir_length, h = set.candidates;
        // A 64-byte header, two doubles per direction, 16-bit samples for two ears, and 64800
        // cells of h 16-bit indices, hence 129600 h.
        ASSERT_EQ(block.size(), 64 + 16 * n + 4 * l * n + 129600 * h);
        EXPECT_EQ(std::memcmp(block.data(), "HRTFqmk2", 8), 0);
        EXPECT_EQ(u32_at(block, 8), n);
        EXPECT_EQ(static_cast<int32_t>(u32_at(block, 12)), set.sample_rate);
        EXPECT_EQ(u32_at(block, 16), l);
        float scale;
        const uint32_t scale_bits = u32_at(block, 24);
        std::memcpy(&scale, &scale_bits, 4);
        EXPECT_EQ(scale, set.amplitude_scale);
        EXPECT_EQ(u32_at(block, 28), h);
        // CRC of the whole block with its CRC field as zero, also in the entry.
        EXPECT_EQ(u32_at(block, 20), crc);
        Bytes zeroed = block;
        std::memset(zeroed.data() + 20, 0, 4);
        EXPECT_EQ(compute_crc32(zeroed.data(), static_cast<int32_t>(zeroed.size())), crc);
        for (size_t d = 0; d < n; ++d) {
            EXPECT_EQ(f64_at(block, 64 + 8 * d), set.elevations[d]);
            // All elevations come first, then all azimuths, so azimuth d lies n doubles further
            // on.
            EXPECT_EQ(f64_at(block, 64 + 8 * (n + d)), set.azimuths[d]);
        }
        for (size_t i = 0; i < set.frames.size(); ++i)
            ASSERT_EQ(i16_at(block, 64 + 16 * n + 2 * i), set.frames[i]) << i;
        for (size_t i = 0; i < set.grid.size(); ++i)
            ASSERT_EQ(i16_at(block, 64 + 16 * n + 4 * l * n + 2 * i), set.grid[i]) << i;
    }
    // The blocks follow one another without gaps and nothing trails the last.
    EXPECT_EQ(expected_offset, image.size());
}

TEST(HrtfWriter, RefusesMoreThanSixteenEntries)
{
    std::vector<vm3d_tools::ContainerEntry> entries(17);
    EXPECT_THROW(vm3d_tools::write_container(entries), std::invalid_argument);
    // Sixteen is the largest count accepted.
    entries.resize(16);
    EXPECT_NO_THROW(vm3d_tools::write_container(entries));
}

TEST(HrtfWriter, QuantizingMapsThePeakTo32767)
{
    const std::vector<std::vector<float>> left = {{0.5f, -0.25f}, {0.0f, 0.125f}};
    const std::vector<std::vector<float>> right = {{-0.5f, 0.0f}, {0.25f, 0.0f}};
    const vm3d_tools::HrtfBlockData data =
        vm3d_tools::quantize_hrirs({0, 10}, {0, 20}, left, right, 32000, 1);
    EXPECT_EQ(data.hrir_length, 2);
    // One scale serves both ears and all directions, taken from the peak of 0.5. It is slightly
    // above the peak so that 0.5 / scale * 32768 comes to 32767 and not 32768, which int16_t
    // cannot hold.
    EXPECT_FLOAT_EQ(data.amplitude_scale, 0.5f * 32768.0f / 32767.0f);
    // Directions follow one another, with left and right alternating by sample. -0.25 maps to
    // -16383.5 and is stored as -16384; 0.125 maps to 8191.75 and is stored as 8192.
    const std::vector<int16_t> expected = {32767, -32767, -16384, 0, 0, 16384, 8192, 0};
    EXPECT_EQ(data.frames, expected);
}

}  // namespace
