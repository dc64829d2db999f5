/*
 * Builds the bytes of an HRTF data file in stages. Float responses are quantized to 16 bits, laid
 * out with their angles and grid as an inner block, given a CRC, packed, scrambled and finally
 * placed behind a table of entries. The CRC links the stages: it is computed over the finished
 * inner block and then seeds the scrambler, so it must be known before scrambling starts. Edit
 * hooks run between the stages, and an edit affects only what is computed after it. Blocks are
 * built in memory, and the field writers store the low byte first whatever the host's byte order.
 */
#include "tools/hrtf_writer.h"

#include <bzlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "engine/hrtf/crc32.h"
#include "engine/hrtf/random_generator.h"
#include "tools/hrtf_grid.h"
#include "vellamore3d/engine.h"

namespace vm3d_tools {

void put_u32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    // 0x01020304 is stored as 04 03 02 01. The at() call throws std::out_of_range when the field
    // does not fit, after any bytes that did fit have been written.
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

void put_i32(std::vector<uint8_t>& bytes, size_t offset, int32_t value)
{
    put_u32(bytes, offset, static_cast<uint32_t>(value));
}

void put_f32(std::vector<uint8_t>& bytes, size_t offset, float value)
{
    uint32_t bits;
    // Copying the bytes gives the float's bit pattern without breaking the aliasing rules, as a
    // pointer cast would.
    std::memcpy(&bits, &value, sizeof(bits));
    put_u32(bytes, offset, bits);
}

int32_t get_i32(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(bytes.at(offset + i)) << (8 * i);
    return static_cast<int32_t>(value);
}

namespace {

void put_f64(std::vector<uint8_t>& bytes, size_t offset, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    for (int i = 0; i < 8; ++i)
        bytes.at(offset + i) = static_cast<uint8_t>(bits >> (8 * i));
}

void put_i16(std::vector<uint8_t>& bytes, size_t offset, int16_t value)
{
    const uint16_t bits = static_cast<uint16_t>(value);
    bytes.at(offset) = static_cast<uint8_t>(bits);
    bytes.at(offset + 1) = static_cast<uint8_t>(bits >> 8);
}

}  // namespace

HrtfBlockData quantize_hrirs(const std::vector<double>& elevations,
                             const std::vector<double>& azimuths,
                             const std::vector<std::vector<float>>& left,
                             const std::vector<std::vector<float>>& right, int32_t sample_rate,
                             int32_t candidates)
{
    if (elevations.size() != azimuths.size() || left.size() != elevations.size() ||
        right.size() != elevations.size())
        throw std::invalid_argument(
            "quantize_hrirs: one angle pair and one HRIR pair per direction");
    HrtfBlockData data;
    data.sample_rate = sample_rate;
    data.candidates = candidates;
    data.elevations = elevations;
    data.azimuths = azimuths;
    // The first left response sets the length that the loop below demands of all the others. With
    // no directions the length is 0 and the result has no frames.
    data.hrir_length = left.empty() ? 0 : static_cast<int32_t>(left[0].size());
    float peak = 0.0f;
    for (size_t d = 0; d < left.size(); ++d) {
        if (left[d].size() != static_cast<size_t>(data.hrir_length) ||
            right[d].size() != static_cast<size_t>(data.hrir_length))
            throw std::invalid_argument("quantize_hrirs: HRIRs of unequal length");
        for (int32_t t = 0; t < data.hrir_length; ++t)
            peak = std::max({peak, std::fabs(left[d][t]), std::fabs(right[d][t])});
    }
    // value = i16 * scale / 32768, and the peak maps to 32767.
    data.amplitude_scale = peak > 0.0f ? peak * 32768.0f / 32767.0f : 1.0f;
    // This is the inverse of the stored scale, in effect 32767 / peak. A peak of 0.5 gives a scale
    // of about 0.500015 and a factor of about 65534, so 0.5 becomes 32767. An all-zero set has
    // scale 1, which keeps this division defined.
    const double to_int = 32768.0 / data.amplitude_scale;
    data.frames.reserve(left.size() * data.hrir_length * 2);
    auto quantize = [to_int](float v) {
        const double q = std::round(v * to_int);
        // The scale is a rounded float, so the clamp comes before the cast: converting a double
        // outside the int16_t range is undefined.
        return static_cast<int16_t>(std::clamp(q, -32768.0, 32767.0));
    };
    for (size_t d = 0; d < left.size(); ++d) {
        for (int32_t t = 0; t < data.hrir_length; ++t) {
            // Left and right alternate within a direction, so sample t of direction d starts at
            // index 2 * (d * hrir_length + t).
            data.frames.push_back(quantize(left[d][t]));
            data.frames.push_back(quantize(right[d][t]));
        }
    }
    return data;
}

std::vector<uint8_t> build_inner_block(const HrtfBlockData& data, const ByteEdit& edit_before_crc)
{
    const size_t n = data.elevations.size();
    const size_t h = static_cast<size_t>(data.candidates);
    if (data.azimuths.size() != n ||
        data.frames.size() != n * static_cast<size_t>(data.hrir_length) * 2)
        throw std::invalid_argument("build_inner_block: sizes do not match the direction count");
    std::vector<int16_t> built;
    // The pointer lets a supplied grid be used without copying it; it moves to the local vector
    // only when the set brings none. A supplied grid is checked for size, not for the indices it
    // holds.
    const std::vector<int16_t>* grid = &data.grid;
    if (grid->empty()) {
        built = build_direction_grid(data.elevations, data.azimuths, data.candidates);
        grid = &built;
    }
    if (grid->size() != static_cast<size_t>(kGridCells) * h)
        throw std::invalid_argument("build_inner_block: grid of the wrong size");

    // Each section starts where the previous one ends. With 2 directions of 256 samples and 8
    // candidates, the angles start at 64, the records at 64 + 32 = 96 and the grid at 96 + 2048 =
    // 2144; the grid then takes 1036800 bytes.
    const size_t angles = kInnerHeaderSize;
    const size_t records = angles + 16 * n;
    const size_t grid_offset = records + data.frames.size() * 2;
    std::vector<uint8_t> inner(grid_offset + grid->size() * 2 + data.trailer.size(), 0);
    std::memcpy(inner.data(), "HRTFqmk2", 8);
    put_i32(inner, kInnerCountOffset, static_cast<int32_t>(n));
    put_i32(inner, kInnerRateOffset, data.sample_rate);
    put_i32(inner, kInnerLengthOffset, data.hrir_length);
    put_f32(inner, kInnerScaleOffset, data.amplitude_scale);
    put_i32(inner, kInnerCandidatesOffset, data.candidates);
    // All elevations come before all azimuths: with 2 directions the elevations lie at 64 and 72
    // and the azimuths at 80 and 88.
    for (size_t d = 0; d < n; ++d) {
        put_f64(inner, angles + 8 * d, data.elevations[d]);
        put_f64(inner, angles + 8 * (n + d), data.azimuths[d]);
    }
    for (size_t i = 0; i < data.frames.size(); ++i)
        put_i16(inner, records + 2 * i, data.frames[i]);
    for (size_t i = 0; i < grid->size(); ++i)
        put_i16(inner, grid_offset + 2 * i, (*grid)[i]);
    std::copy(data.trailer.begin(), data.trailer.end(),
              inner.begin() + static_cast<std::ptrdiff_t>(grid_offset + grid->size() * 2));
    // The edit comes after the last layout write, so nothing overwrites it, and before the CRC, so
    // the edited block still carries a matching one. It may resize the vector, as no offset is
    // used afterwards.
    if (edit_before_crc)
        edit_before_crc(inner);
    set_inner_block_crc(inner);
    return inner;
}

uint32_t inner_block_crc(const std::vector<uint8_t>& inner)
{
    // Zeroing the field in a copy leaves the caller's block alone and gives the same result
    // whether or not the CRC has been filled in yet.
    std::vector<uint8_t> copy = inner;
    if (copy.size() >= kInnerCrcOffset + 4)
        put_u32(copy, kInnerCrcOffset, 0);
    return compute_crc32(copy.data(), static_cast<int32_t>(copy.size()));
}

void set_inner_block_crc(std::vector<uint8_t>& inner)
{
    // A block shorter than 24 bytes has no room for the field and is left unchanged.
    if (inner.size() >= kInnerCrcOffset + 4)
        put_u32(inner, kInnerCrcOffset, inner_block_crc(inner));
}

std::vector<uint8_t> bzip2_compress(const std::vector<uint8_t>& bytes, int block_size)
{
    // bzip2's documented bound: 1 % more than the input plus 600 bytes.
    unsigned int room = static_cast<unsigned int>(bytes.size() + bytes.size() / 100 + 600);
    std::vector<uint8_t> out(room);
    // The library takes a non-const, non-null source, also for no bytes.
    std::vector<uint8_t> in(bytes.begin(), bytes.end());
    char nothing = 0;
    char* source = in.empty() ? &nothing : reinterpret_cast<char*>(in.data());
    const int result =
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &room, source,
                                 static_cast<unsigned int>(in.size()), block_size, 0, 0);
    if (result != BZ_OK)
        throw std::runtime_error("bzip2_compress: compression failed");
    // The call takes the buffer's capacity in room and replaces it with the length of the stream,
    // so the unused tail is cut off here.
    out.resize(room);
    return out;
}

void scramble_block(std::vector<uint8_t>& block, uint32_t entry_crc)
{
    random_generator g{};
    // The seed keeps the low 31 bits, so it is not negative. An entry CRC of 0 or 0x80000000 would
    // give a zero state and takes the fallback seed instead.
    g.state = static_cast<int32_t>(entry_crc & 0x7FFFFFFFu);
    if (g.state == 0)
        g.state = HRTF_FALLBACK_SEED;
    // This first call passes 1 and its result is dropped; the loop passes 0 and uses the low byte
    // of each result. The generator's state carries over from byte to byte, so a block must be
    // processed whole, from its first byte.
    random_next(&g.last_output, &g.state, g.table, 1);
    for (uint8_t& byte : block)
        byte ^= static_cast<uint8_t>(random_next(&g.last_output, &g.state, g.table, 0));
}

ContainerEntry make_packed_entry(int32_t sample_rate, uint32_t crc, std::vector<uint8_t> packed)
{
    ContainerEntry entry;
    entry.sample_rate = sample_rate;
    entry.crc = crc;
    scramble_block(packed, crc);
    entry.stored = std::move(packed);
    return entry;
}

ContainerEntry make_entry(const HrtfBlockData& data, const EntryOptions& options)
{
    std::vector<uint8_t> inner = build_inner_block(data, options.edit_before_crc);
    // The value is taken before the next hook runs, so bytes changed there no longer match the
    // entry's CRC. An override changes both the table field and the scrambling seed, but not the
    // CRC inside the block.
    const uint32_t crc = options.entry_crc ? *options.entry_crc : inner_block_crc(inner);
    if (options.edit_after_crc)
        options.edit_after_crc(inner);
    std::vector<uint8_t> packed = options.packing == Packing::kBzip2
                                      ? bzip2_compress(inner, options.bzip2_block_size)
                                      : std::move(inner);
    if (options.edit_packed)
        options.edit_packed(packed);
    // A rate override reaches the table only; the inner block keeps the rate of the data.
    ContainerEntry entry = make_packed_entry(
        options.entry_rate ? *options.entry_rate : data.sample_rate, crc, std::move(packed));
    if (options.edit_stored)
        options.edit_stored(entry.stored);
    return entry;
}

std::vector<uint8_t> write_container(const std::vector<ContainerEntry>& entries)
{
    if (entries.size() > static_cast<size_t>(kMaxEntries))
        throw std::invalid_argument("write_container: at most 16 entries");
    // The blocks start right after the used table rows, not after room for 16: two entries put the
    // first block at 64 + 32 = 96.
    size_t offset = kContainerHeaderSize + kEntrySize * entries.size();
    size_t total = offset;
    for (const ContainerEntry& e : entries)
        total += e.stored.size();
    std::vector<uint8_t> image(total, 0);
    std::memcpy(image.data(), "TFBCqmk1", 8);
    put_i32(image, kContainerCountOffset, static_cast<int32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const ContainerEntry& e = entries[i];
        const size_t field = kContainerHeaderSize + kEntrySize * i;
        put_i32(image, field, e.sample_rate);
        // An override changes the table field alone. The block is still copied to the running
        // offset, which advances by its real size, so later entries keep correct positions.
        put_i32(image, field + 4, e.offset ? *e.offset : static_cast<int32_t>(offset));
        put_i32(image, field + 8, e.size ? *e.size : static_cast<int32_t>(e.stored.size()));
        put_u32(image, field + 12, e.crc);
        std::copy(e.stored.begin(), e.stored.end(),
                  image.begin() + static_cast<std::ptrdiff_t>(offset));
        offset += e.stored.size();
    }
    return image;
}

std::vector<uint8_t> write_hrtf_image(const std::vector<HrtfBlockData>& sets,
                                      const EntryOptions& options)
{
    std::vector<ContainerEntry> entries;
    for (const HrtfBlockData& set : sets)
        entries.push_back(make_entry(set, options));
    return write_container(entries);
}

bool save_bytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Opening with trunc discards an existing file's contents before the new bytes are written, so
    // a failed write does not leave the old file in place.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace vm3d_tools
