#ifndef VM3D_FUZZ_SOURCE_BLOCKS_INPUT_H
#define VM3D_FUZZ_SOURCE_BLOCKS_INPUT_H
// What the per-block target and the seed writer share about its input: the
// first bytes in the order the target reads them, and the share of the
// inputs whose data set has long HRIRs.
#include <cstddef>

namespace vm3d_fuzz {
namespace source_blocks {

// Byte 0: the block length, an index (modulo 6) into 2, 4, 8, 16, 32, 64.
// Byte 1: 0 modulo 16 replaces it by four more bytes (any i32). Byte 2 then
// picks the response length in blocks, and byte 3 (0 modulo 16) replaces it
// by four more. Then bit 0 of a byte is the room mode, and the next byte,
// 0 modulo 4, turns the interpolated pairs on.
constexpr size_t kBlockByte = 0, kBlockKeptByte = 1, kResponseKeptByte = 3;
constexpr size_t kRoomModeByte = 4, kInterpolateByte = 5;  // when nothing was replaced

// The inputs with HRIRs of 64 samples: the share (fuzz/costly_share.h) of
// the draw's bits from kLongHrirsShareBit on; the others' are 32 long.
constexpr unsigned kLongHrirsShareBit = 0, kLongHrirsShareBits = 1;

}  // namespace source_blocks
}  // namespace vm3d_fuzz

#endif
