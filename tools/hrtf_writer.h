#ifndef VM3D_TOOLS_HRTF_WRITER_H
#define VM3D_TOOLS_HRTF_WRITER_H

// Writer of HRTF data files: a container of up to 16 entries, one per sample
// rate, each locating a scrambled, optionally bzip2-compressed inner block
// with the directions, the 16-bit HRIR pairs and the direction grid. The
// options let tests make faulty files on purpose.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vm3d_tools {

// Container layout.
constexpr int kContainerHeaderSize = 64;
constexpr int kContainerCountOffset = 8;
constexpr int kEntrySize = 16;
constexpr int kMaxEntries = 16;

// Inner block layout (field offsets from the start of the inner block).
constexpr int kInnerHeaderSize = 64;
constexpr int kInnerCountOffset = 8;
constexpr int kInnerRateOffset = 12;
constexpr int kInnerLengthOffset = 16;
constexpr int kInnerCrcOffset = 20;
constexpr int kInnerScaleOffset = 24;
constexpr int kInnerCandidatesOffset = 28;

// One HRTF set at one sample rate, as an inner block stores it.
struct HrtfBlockData {
    int32_t sample_rate = 48000;
    int32_t hrir_length = 0;         // L, samples per ear and direction
    float amplitude_scale = 1.0f;    // a sample's value is i16 * scale * 2^-15
    int32_t candidates = 8;          // H, candidates per grid cell
    std::vector<double> elevations;  // degrees, one per direction
    std::vector<double> azimuths;    // degrees
    std::vector<int16_t> frames;     // N records of L frames: left, right
    std::vector<int16_t> grid;       // 360 * 180 * H; empty: built by build_inner_block
    std::vector<uint8_t> trailer;    // bytes after the grid, covered by the CRC

    int32_t direction_count() const { return static_cast<int32_t>(elevations.size()); }
};

// Quantizes float HRIR pairs (left[d], right[d] of equal length) to 16-bit
// frames, with the amplitude scale that maps the largest magnitude to 32767.
HrtfBlockData quantize_hrirs(const std::vector<double>& elevations,
                             const std::vector<double>& azimuths,
                             const std::vector<std::vector<float>>& left,
                             const std::vector<std::vector<float>>& right, int32_t sample_rate,
                             int32_t candidates);

using ByteEdit = std::function<void(std::vector<uint8_t>&)>;

// The inner block of a set, its CRC field set. `edit_before_crc` may change
// the bytes (header fields, length) before the CRC is computed over them.
std::vector<uint8_t> build_inner_block(const HrtfBlockData& data,
                                       const ByteEdit& edit_before_crc = {});

// CRC-32 of an inner block with its CRC field taken as zero.
uint32_t inner_block_crc(const std::vector<uint8_t>& inner);

// Writes inner_block_crc into the block's CRC field.
void set_inner_block_crc(std::vector<uint8_t>& inner);

// bzip2 stream of `bytes` with the given block size (1 to 9).
std::vector<uint8_t> bzip2_compress(const std::vector<uint8_t>& bytes, int block_size);

// XORs the keystream seeded from an entry's CRC field onto a block (its own
// inverse).
void scramble_block(std::vector<uint8_t>& block, uint32_t entry_crc);

// One entry of a container: its table fields and its stored block.
struct ContainerEntry {
    int32_t sample_rate = 0;
    uint32_t crc = 0;
    std::vector<uint8_t> stored;    // already scrambled
    std::optional<int32_t> offset;  // table field in place of the real offset
    std::optional<int32_t> size;    // table field in place of the real size
};

enum class Packing { kBzip2, kStored };

struct EntryOptions {
    Packing packing = Packing::kBzip2;
    int bzip2_block_size = 9;
    ByteEdit edit_before_crc;           // the inner block before its CRC is computed
    ByteEdit edit_after_crc;            // the inner block after its CRC is set
    ByteEdit edit_packed;               // the packed block before it is scrambled
    ByteEdit edit_stored;               // the stored block after scrambling
    std::optional<uint32_t> entry_crc;  // CRC field in place of the inner CRC (seeds the scrambler)
    std::optional<int32_t> entry_rate;  // rate field in place of the data rate
};

// An entry for one set: inner block, packing, scrambling.
ContainerEntry make_entry(const HrtfBlockData& data, const EntryOptions& options = {});

// An entry whose packed block is given (an inner block, or a stream made
// elsewhere); it is scrambled with `crc`.
ContainerEntry make_packed_entry(int32_t sample_rate, uint32_t crc, std::vector<uint8_t> packed);

// The container image: header, entry table, then the stored blocks in entry
// order. Throws std::invalid_argument for more than kMaxEntries entries.
std::vector<uint8_t> write_container(const std::vector<ContainerEntry>& entries);

// One entry per set, all made with the same options.
std::vector<uint8_t> write_hrtf_image(const std::vector<HrtfBlockData>& sets,
                                      const EntryOptions& options = {});

// Writes bytes to a file; false when it cannot be written.
bool save_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Little-endian field access for building and altering images.
void put_i32(std::vector<uint8_t>& bytes, size_t offset, int32_t value);
void put_u32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
void put_f32(std::vector<uint8_t>& bytes, size_t offset, float value);
int32_t get_i32(const std::vector<uint8_t>& bytes, size_t offset);

}  // namespace vm3d_tools

#endif
