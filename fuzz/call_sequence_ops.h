#ifndef VM3D_FUZZ_CALL_SEQUENCE_OPS_H
#define VM3D_FUZZ_CALL_SEQUENCE_OPS_H
// The byte format of the call-sequence target, shared by the target (which
// reads it) and the seed writer (which writes typical sessions in it).
//
// An input is a list of calls, at most kMostCalls. Each call is one byte
// (taken modulo kOpCount) followed by its arguments, read in the order the
// comment of its Op lists them:
//   pick(T)   one byte, an index into table T (modulo its length)
//   value     FuzzInput::plain_or_any of the named plain value: one byte, 96
//             gives the plain value exactly, below 192 it scales it, 192 to
//             199 give special values, from 200 on eight more bytes give any
//             bit pattern
//   byte      one byte as it stands
//   log       one byte: 1 modulo 16 turns logging on (into the target's temp
//             folder); otherwise it is off and the byte over 16 picks the
//             path given (the log file, empty or null)
// An exhausted input reads zeros. Which data sets an input gets is drawn from
// all of its bytes (below).
#include <cmath>
#include <cstdint>
#include <limits>

namespace vm3d_fuzz {
namespace call_sequence {

constexpr int kMostCalls = 64;

// The inputs whose data files and memory images hold long HRIRs: the share
// (fuzz/costly_share.h) of the draw's bits from kLongHrirsShareBit on; the
// others' HRIRs are shorter than a block.
constexpr unsigned kLongHrirsShareBit = 0, kLongHrirsShareBits = 1;

enum Op : uint8_t {
    // value head 0.0875, neck 0.01, torso 0.2, unit scale 1.0; pick(kEngineTypes),
    // pick(kBlockLengths), log, pick(kSampleRates), pick(Folder), pick(kFileNames)
    kSetup,
    // pick(Folder), pick(kEngineTypes), byte: bit 0 set = null reserved text,
    // pick(kBlockLengths), pick(kSampleRates), log, value unit scale 1.0
    kInit,
    // pick(kFileNames), value head 0.0875, torso 0.2, neck 0.01
    kPersonalizeFile,
    // pick(Image), pick(ImageSize), value head 0.0875, torso 0.2, neck 0.01
    kPersonalizeMemory,
    kStart,
    kQueryListener,
    // byte: bit 0 set = a caller block of the queried size, else null
    kStartListener,
    kIsRunning,
    // pick(Tag); value room 6, 3, 8; value walls 0.5, 0.6, 0.7, 0.8, 0.55, 0.65;
    // value ignored 123; value min distance 0.5, max distance 50, seconds 0.05;
    // pick(kOrders); byte fast; byte overlap
    kSetSource,
    // pick(Tag)
    kQuerySource,
    // pick(Tag), byte: bit 0 set = a caller block of the queried size, else null
    kStartSource,
    // pick(Tag), pick(kConvertCounts), pick(kSignals), byte: 1 = null buffer
    kConvert,
    // pick(Tag); value frame origin 0, 0, 0; source 1.0, 0.5, 2.0; listener
    // 0, 0, 0; quaternion 0.9, 0.1, 0.35, 0.1
    kUpdatePosition,
    // pick(Tag); value quaternion 0.9, 0.1, 0.35, 0.1; frame origin 0, 0, 0
    kUpdateOrientation,
    // pick(Tag), value volume 1.0
    kSetVolume,
    // pick(Tag), pick(kOccluderCounts), byte: 1 = null vertices, then per
    // vertex value x, y, z around the plain polygon (radius 0.3 at y = -1)
    kSetOccluder,
    // pick(Tag); value frame origin 0, 0, 0; source 1.0, 0.5, 2.0; listener
    // 0, 0, 0; room 6, 3, 8; walls 0.5, 0.6, 0.7, 0.8, 0.55, 0.65; seconds 0.05;
    // pick(kOrders)
    kReset,
    // pick(Tag)
    kInRange,
    // pick(Tag), byte: bit 0 set = unbind its IDs first (the Unity order)
    kDestroy,
    // pick(Tag)
    kGetPointer,
    kShutdown,
    kVersions,
    // byte: 1 = a null definitions pointer
    kDefinitions,
    // pick(kInstanceSlots), pick(kStateSizes), pick(kApiVersions), byte: 1 = no
    // spatializer data
    kCreateInstance,
    // pick(kInstanceSlots)
    kReleaseInstance,
    // pick(kInstanceSlots), pick(kParameterIndexes), then for index 0
    // pick(kIds), for 1 pick(kReadyValues), for 2 pick(kToggleValues),
    // otherwise value 0.5
    kSetParameter,
    // pick(kInstanceSlots), pick(kParameterIndexes), byte: bit 0 = null value,
    // bit 1 = null text
    kGetParameter,
    // pick(kInstanceSlots)
    kGetBuffer,
    // pick(kInstanceSlots), pick(kProcessLengths), pick(kInChannels),
    // pick(kOutChannels), byte: bit 0 = in place, pick(kSignals); value
    // listener yaw 0.3, listener position 0, 0, 0, source position 1.0, 0.5, 2.0
    kProcess,
    // pick(kIds), pick(Tag), byte: 1 = bind to null
    kBind,
    // pick(kIds)
    kUnbind,
    kOpCount
};

// Engine types 0 to 6 and one beyond every named type.
constexpr uint32_t kEngineTypes[] = {0, 1, 2, 3, 4, 5, 6, 0xFFFFFFFFu};
// Usable lengths first; 0, 64 and 129 are refused by every source.
constexpr uint32_t kBlockLengths[] = {128, 256, 192, 128, 256, 0, 64, 129};
// 48 kHz is the data files' rate; the others resample (engine types 0, 1, 6)
// or are refused.
constexpr uint32_t kSampleRates[] = {48000, 44100, 96000, 48000, 22050, 0, 1, 0xFFFFFFFFu};

// Folders: the data folder with its trailing '/', without it, empty, null, a
// folder that does not exist.
enum Folder : uint8_t { kDataFolder, kFolderWithoutSlash, kEmptyFolder, kNullFolder, kNoFolder };
constexpr int kFolderCount = 5;

// Data file names in the data folder: a 48 kHz set, the same with the
// candidates the room renderer needs, 48 and 44.1 kHz entries (bzip2), 44.1
// kHz alone, a cut file, an empty one, a missing one; "." names the folder.
constexpr const char* kFileNames[] = {"set48.hrtf",     "room48.hrtf",
                                      "two-rates.hrtf", "set44.hrtf",
                                      "cut.hrtf",       "empty.hrtf",
                                      "missing.hrtf",   "",
                                      nullptr,          "."};

// Memory images: the 48 kHz set, the room set, a cut image, null.
enum Image : uint8_t { kImage48, kImageRoom, kImageCut, kImageNull };
constexpr int kImageCount = 4;
enum ImageSize : uint8_t { kWholeImage, kImageLessOne, kImage64, kImage63, kImage0, kImageHalf };
constexpr int kImageSizeCount = 6;

// ID tags: a small pool so that calls meet existing sources, with the empty
// and null tags, a long one and near-duplicates of the tag that selects the
// alternative pose update.
enum Tag : uint8_t {
    kTagA,
    kTagB,
    kTagButterfly,
    kTagEmpty,
    kTagNull,
    kTagButterflyShort,
    kTagButterflyLong,
    kTagButterflyUpper,
    kTagATrailingBlank,
    kTagLong,
};
constexpr int kTagCount = 10;

// Reflection-order limits; 100 is cut to the host's highest order (used only
// when the values around it are plain, see the target).
constexpr int32_t kOrders[] = {1, 2, 3, 4, 6, 0, -1, 100};

// Float counts of a converted block: 2B (right) or wrong ones.
enum ConvertCount : uint8_t {
    kCountRight,
    kCountShort,
    kCountLong,
    kCountZero,
    kCountOne,
    kCountHalf,
    kCountPastInt32,
    kCountMax
};
constexpr ConvertCount kConvertCounts[] = {kCountRight,     kCountRight, kCountRight, kCountShort,
                                           kCountLong,      kCountZero,  kCountOne,   kCountHalf,
                                           kCountPastInt32, kCountMax};

// Input blocks: noise in [-1, 1], silence, noise with a NaN, with an
// infinity, or with every sample at 1e30.
enum Signal : uint8_t { kNoise, kSilence, kWithNaN, kWithInfinity, kHuge };
constexpr Signal kSignals[] = {kNoise, kNoise, kSilence, kWithNaN, kWithInfinity, kHuge};

// Occluder vertex counts 0 to 17 and -1.
constexpr int32_t kOccluderCounts[] = {4, 3, 5,  6,  8,  16, 17, 0,  1, 2,
                                       7, 9, 10, 11, 12, 13, 14, 15, -1};

// Effect instances.
constexpr int kInstanceSlots = 4;
constexpr uint32_t kStateSizes[] = {80, 80, 80, 0, 79, 96};
constexpr uint32_t kApiVersions[] = {0x010300, 0x010300, 0x010200, 0x020000};
constexpr int32_t kParameterIndexes[] = {0, 1, 2, 0, 1, 2, -1, 3, 0x7FFFFFFF};
// "SoundSource ID" values, also the IDs of the bindings; 1.0 is silence, NaN
// is never bound, -0.0 is the key of 0.0.
constexpr float kIds[] = {2.0f,  3.5f,
                          0.0f,  -1.0f,
                          1.0f,  std::numeric_limits<float>::quiet_NaN(),
                          -0.0f, 1e-45f,
                          3e38f, std::numeric_limits<float>::infinity()};
constexpr float kReadyValues[] = {1.0f, 0.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(), 2.0f};
constexpr float kToggleValues[] = {1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f};

// Block lengths of the process callback: the bound source's (B), or others.
enum ProcessLength : uint8_t {
    kLengthOfSource,
    kLength128,
    kLength256,
    kLength0,
    kLength1,
    kLength255
};
constexpr ProcessLength kProcessLengths[] = {kLengthOfSource, kLengthOfSource, kLengthOfSource,
                                             kLength128,      kLength256,      kLength0,
                                             kLength1,        kLength255};
constexpr int32_t kInChannels[] = {2, 2, 2, 1, 0, -1, 6};
constexpr int32_t kOutChannels[] = {2, 2, 2, 1, 0, 6, 8};

template <typename T, size_t N>
constexpr uint32_t count_of(const T (&)[N])
{
    return uint32_t(N);
}

}  // namespace call_sequence
}  // namespace vm3d_fuzz

#endif
