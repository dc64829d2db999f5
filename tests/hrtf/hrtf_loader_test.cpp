#include <bzlib.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/hrtf_files.h"
#include "tools/hrtf_writer.h"
#include "vellamore3d/engine.h"

// Faults injected into the two libraries the loader calls: this program's own
// definitions take the place of the libraries' and pass through to them
// unless a test asks for a fault.
namespace {

enum class Fault { kNone, kFirstDecompressInit, kSecondDecompressInit, kShortResample };
Fault g_fault = Fault::kNone;
int g_decompress_inits = 0;

}  // namespace

extern "C" int BZ2_bzDecompressInit(bz_stream* stream, int verbosity, int small)
{
    using Init = int (*)(bz_stream*, int, int);
    static Init real = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "BZ2_bzDecompressInit"));
    ++g_decompress_inits;
    if ((g_fault == Fault::kFirstDecompressInit && g_decompress_inits == 1) ||
        (g_fault == Fault::kSecondDecompressInit && g_decompress_inits == 2))
        return BZ_MEM_ERROR;
    return real(stream, verbosity, small);
}

extern "C" int resample_process(void* handle, double factor, float* in, int in_length, int last,
                                int* in_used, float* out, int out_length)
{
    using Process = int (*)(void*, double, float*, int, int, int*, float*, int);
    static Process real = reinterpret_cast<Process>(dlsym(RTLD_NEXT, "resample_process"));
    const int produced = real(handle, factor, in, in_length, last, in_used, out, out_length);
    return g_fault == Fault::kShortResample ? produced - 1 : produced;
}

namespace {

using vm3d_test::LoadedSet;
using vm3d_test::query_size;
using vm3d_test::small_block;
using vm3d_tools::ByteEdit;
using vm3d_tools::EntryOptions;
using vm3d_tools::HrtfBlockData;
using vm3d_tools::Packing;
using Bytes = std::vector<uint8_t>;

constexpr int kN = 6;  // directions of small_block

struct FaultScope {
    explicit FaultScope(Fault f)
    {
        g_fault = f;
        g_decompress_inits = 0;
    }
    ~FaultScope() { g_fault = Fault::kNone; }
};

Bytes image_of(const HrtfBlockData& data, EntryOptions options = {})
{
    return vm3d_tools::write_hrtf_image({data}, options);
}

EntryOptions stored_with(ByteEdit before_crc = {})
{
    EntryOptions o;
    o.packing = Packing::kStored;
    o.edit_before_crc = std::move(before_crc);
    return o;
}

ByteEdit set_field(size_t offset, int32_t value)
{
    return [=](Bytes& b) { vm3d_tools::put_i32(b, offset, value); };
}

ByteEdit resize_to(size_t size)
{
    return [=](Bytes& b) { b.resize(size); };
}

Bytes with_i32(Bytes image, size_t offset, int32_t value)
{
    vm3d_tools::put_i32(image, offset, value);
    return image;
}

// Entry 0's fields in the image.
constexpr size_t kRateField = 64, kOffsetField = 68, kSizeField = 72;

Bytes base_image()
{
    return image_of(small_block(48000, 8), stored_with());
}

uint32_t pool_size(int64_t n, int64_t length, int64_t h)
{
    return static_cast<uint32_t>(32 * n + 8 * n * length + 129600 * h);
}

void expect_no_arrays(const hrtf_data* set)
{
    EXPECT_EQ(set->direction_grid, nullptr);
    EXPECT_EQ(set->elevations, nullptr);
    EXPECT_EQ(set->azimuths, nullptr);
    EXPECT_EQ(set->hrir_left, nullptr);
    EXPECT_EQ(set->hrir_right, nullptr);
}

// The inner block of small_block(48000, 8): header 0-63, elevations 64-111,
// azimuths 112-159, records 160-351, grid 352-129951.
constexpr size_t kInnerSize = 129952;

TEST(HrtfLoader, EveryFailureAnswersItsCodeAtItsStep)
{
    struct Case {
        const char* name;
        std::function<Bytes()> image;
        int32_t output_rate;
        int32_t allow_resample;
        int32_t load_code;
        int32_t query_code;
        Fault fault;
    };
    const Case cases[] = {
        // Container.
        {"image of 63 bytes",
         [] {
             Bytes b = base_image();
             b.resize(63);
             return b;
         },
         48000, 0, HRTF_READ_FAILURE, HRTF_READ_FAILURE, Fault::kNone},
        {"old inner magic first",
         [] {
             Bytes b = base_image();
             std::memcpy(b.data(), "HRTFqmk1", 8);
             return b;
         },
         48000, 0, HRTF_FORMAT_UNSUPP, HRTF_FORMAT_UNSUPP, Fault::kNone},
        {"bare inner block", [] { return vm3d_tools::build_inner_block(small_block(48000, 8)); },
         48000, 0, HRTF_FORMAT_UNSUPP, HRTF_FORMAT_UNSUPP, Fault::kNone},
        {"unknown magic",
         [] {
             Bytes b = base_image();
             b[7] = '2';
             return b;
         },
         48000, 0, HRTF_READ_FAILURE, HRTF_READ_FAILURE, Fault::kNone},
        {"no entry", [] { return with_i32(base_image(), 8, 0); }, 48000, 0, HRTF_IFAILURE,
         HRTF_IFAILURE, Fault::kNone},
        {"negative entry count", [] { return with_i32(base_image(), 8, -1); }, 48000, 0,
         HRTF_IFAILURE, HRTF_IFAILURE, Fault::kNone},
        {"17 entries", [] { return with_i32(base_image(), 8, 17); }, 48000, 0, HRTF_FCNT_EXCESS,
         HRTF_FCNT_EXCESS, Fault::kNone},
        {"16 entries, image ends inside the tenth",
         [] {
             std::vector<vm3d_tools::ContainerEntry> entries;
             for (int i = 0; i < 16; ++i)
                 entries.push_back(vm3d_tools::make_packed_entry(8000 + 1000 * i, 0, Bytes(4)));
             Bytes b = vm3d_tools::write_container(entries);
             b.resize(64 + 16 * 9 + 8);
             return b;
         },
         48000, 1, HRTF_READ_FAILURE, HRTF_READ_FAILURE, Fault::kNone},
        {"no entry at the output rate",
         [] { return image_of(small_block(44100, 8), stored_with()); }, 48000, 0,
         HRTF_FREQ_MISMATCH, HRTF_FREQ_MISMATCH, Fault::kNone},
        // Stored block.
        {"negative block size", [] { return with_i32(base_image(), kSizeField, -1); }, 48000, 0,
         MALLOC_FAILURE, MALLOC_FAILURE, Fault::kNone},
        {"negative block offset", [] { return with_i32(base_image(), kOffsetField, -16); }, 48000,
         0, HRTF_READ_FAILURE, HRTF_READ_FAILURE, Fault::kNone},
        {"block one byte past the image",
         [] {
             Bytes b = base_image();
             return with_i32(b, kSizeField, static_cast<int32_t>(kInnerSize + 1));
         },
         48000, 0, HRTF_READ_FAILURE, HRTF_READ_FAILURE, Fault::kNone},
        {"offset plus size wraps in 32 bits",
         [] {
             return with_i32(with_i32(base_image(), kOffsetField, 0x7FFFFF00), kSizeField,
                             0x10000000);
         },
         48000, 0, HRTF_READ_FAILURE, HRTF_READ_FAILURE, Fault::kNone},
        // Unpacking.
        {"truncated bzip2 stream",
         [] {
             EntryOptions o;
             o.edit_packed = [](Bytes& b) { b.resize(b.size() / 2); };
             return image_of(small_block(48000, 8), o);
         },
         48000, 0, HRTF_DATA_DAMAGE, HRTF_DATA_DAMAGE, Fault::kNone},
        {"damaged bzip2 stream",
         [] {
             EntryOptions o;
             o.edit_packed = [](Bytes& b) { b[b.size() / 2] ^= 0x10; };
             return image_of(small_block(48000, 8), o);
         },
         48000, 0, HRTF_DATA_DAMAGE, HRTF_DATA_DAMAGE, Fault::kNone},
        {"decompressor does not start", [] { return image_of(small_block(48000, 8)); }, 48000, 0,
         MALLOC_FAILURE, MALLOC_FAILURE, Fault::kFirstDecompressInit},
        {"decompressor does not restart", [] { return image_of(small_block(48000, 8)); }, 48000, 0,
         MALLOC_FAILURE, MALLOC_FAILURE, Fault::kSecondDecompressInit},
        // Inner block.
        {"inner block of 63 bytes",
         [] { return image_of(small_block(48000, 8), stored_with(resize_to(63))); }, 48000, 0,
         HRTF_IFAILURE, HRTF_IFAILURE, Fault::kNone},
        {"wrong inner magic",
         [] { return image_of(small_block(48000, 8), stored_with([](Bytes& b) { b[7] = '3'; })); },
         48000, 0, HRTF_IFAILURE, HRTF_IFAILURE, Fault::kNone},
        {"bzip2 block size 1",
         [] {
             EntryOptions o;
             o.bzip2_block_size = 1;
             return image_of(small_block(48000, 8), o);
         },
         48000, 0, HRTF_IFAILURE, HRTF_IFAILURE, Fault::kNone},
        {"no direction",
         [] { return image_of(small_block(48000, 8), stored_with(set_field(8, 0))); }, 48000, 0,
         HRTF_IFAILURE, HRTF_IFAILURE, Fault::kNone},
        {"negative direction count",
         [] { return image_of(small_block(48000, 8), stored_with(set_field(8, -1))); }, 48000, 0,
         HRTF_IFAILURE, HRTF_IFAILURE, Fault::kNone},
        {"no candidate",
         [] { return image_of(small_block(48000, 8), stored_with(set_field(28, 0))); }, 48000, 0,
         HRTF_IFAILURE, HRTF_IFAILURE, Fault::kNone},
        {"16 candidates",
         [] { return image_of(small_block(48000, 8), stored_with(set_field(28, 16))); }, 48000, 0,
         HRTF_HECT_EXCESS, HRTF_HECT_EXCESS, Fault::kNone},
        {"HRIR length 0",
         [] { return image_of(small_block(48000, 8), stored_with(set_field(16, 0))); }, 48000, 0,
         HRTF_IFAILURE, HRTF_IFAILURE, Fault::kNone},
        {"negative HRIR length",
         [] { return image_of(small_block(48000, 8), stored_with(set_field(16, -5))); }, 48000, 0,
         HRTF_IFAILURE, HRTF_IFAILURE, Fault::kNone},
        {"data rate 0", [] { return image_of(small_block(0, 8), stored_with()); }, 48000, 1,
         HRTF_IFAILURE, HRTF_IFAILURE, Fault::kNone},
        {"negative data rate", [] { return image_of(small_block(-48000, 8), stored_with()); },
         48000, 1, HRTF_IFAILURE, HRTF_IFAILURE, Fault::kNone},
        {"output rate 0", [] { return base_image(); }, 0, 1, HRTF_IFAILURE, HRTF_IFAILURE,
         Fault::kNone},
        {"L * r beyond an i32", [] { return image_of(small_block(1, 8), stored_with()); },
         2000000000, 1, HRTF_IFAILURE, HRTF_IFAILURE, Fault::kNone},
        {"damaged inner block",
         [] {
             EntryOptions o = stored_with();
             o.edit_after_crc = [](Bytes& b) { b.back() ^= 1; };
             return image_of(small_block(48000, 8), o);
         },
         48000, 0, HRTF_DATA_DAMAGE, HRTF_DATA_DAMAGE, Fault::kNone},
        {"entry CRC unlike the inner CRC",
         [] {
             EntryOptions o = stored_with();
             o.entry_crc =
                 vm3d_tools::inner_block_crc(vm3d_tools::build_inner_block(small_block(48000, 8))) ^
                 4;
             return image_of(small_block(48000, 8), o);
         },
         48000, 0, HRTF_IFAILURE, HRTF_IFAILURE, Fault::kNone},
        {"data rate unlike the entry rate",
         [] {
             EntryOptions o = stored_with();
             o.entry_rate = 44100;
             return image_of(small_block(48000, 8), o);
         },
         44100, 0, HRTF_IFAILURE, HRTF_IFAILURE, Fault::kNone},
        // Tables (the size query reads none of them).
        {"elevations past the end",
         [] { return image_of(small_block(48000, 8), stored_with(set_field(8, 20000))); }, 48000, 0,
         HRTF_IFAILURE, 0, Fault::kNone},
        {"azimuths past the end",
         [] { return image_of(small_block(48000, 8), stored_with(set_field(8, 10000))); }, 48000, 0,
         HRTF_IFAILURE, 0, Fault::kNone},
        {"records past the end",
         [] { return image_of(small_block(48000, 8), stored_with(set_field(16, 6000))); }, 48000, 0,
         HRTF_IFAILURE, 0, Fault::kNone},
        {"rate reduced more than 65536 times",
         [] { return image_of(small_block(2000000000, 50000), stored_with()); }, 20000, 1,
         MALLOC_FAILURE, 0, Fault::kNone},
        {"data rate of 1 Hz (rate raised 48000 times)",
         [] { return image_of(small_block(1, 1), stored_with()); }, 48000, 1, MALLOC_FAILURE, 0,
         Fault::kNone},
        {"rate raised just over 24 times",
         [] { return image_of(small_block(1999, 8), stored_with()); }, 48000, 1, MALLOC_FAILURE, 0,
         Fault::kNone},
        {"rate reduced just over 24 times",
         [] { return image_of(small_block(1152001, 64), stored_with()); }, 48000, 1, MALLOC_FAILURE,
         0, Fault::kNone},
        {"resampling buffers past 16 times the set and its block (N = 40000, L = 1)",
         [] {
             return image_of(small_block(2000, 1), stored_with([](Bytes& b) {
                                 vm3d_tools::put_i32(b, 8, 40000);
                                 b.resize(64 + 20 * 40000 + 129600);
                             }));
         },
         48000, 1, MALLOC_FAILURE, 0, Fault::kNone},
        {"resampler answers a short count", [] { return base_image(); }, 44100, 1, INTERNAL_FAILURE,
         0, Fault::kShortResample},
        {"grid cut short",
         [] { return image_of(small_block(48000, 8), stored_with(resize_to(kInnerSize - 1))); },
         48000, 0, HRTF_IFAILURE, 0, Fault::kNone},
        // Sizes that wrap in 32 bits.
        {"record bound wraps in 32 bits (4 L N = 2^32 + 8)",
         [] { return image_of(small_block(48000, 8), stored_with(set_field(16, 178956971))); }, 48,
         1, HRTF_IFAILURE, 0, Fault::kNone},
        {"data set size beyond a u32 (wraps to 129600)",
         [] {
             return image_of(small_block(48000, 8), stored_with([](Bytes& b) {
                                 vm3d_tools::put_i32(b, 8, 134217728);
                                 vm3d_tools::put_i32(b, 16, 4);
                             }));
         },
         48000, 0, MALLOC_FAILURE, MALLOC_FAILURE, Fault::kNone},
        {"data set size past 64 bits (N = L = 2^30, a 144-byte file)",
         [] {
             return image_of(small_block(48000, 8), stored_with([](Bytes& b) {
                                 vm3d_tools::put_i32(b, 8, 1 << 30);
                                 vm3d_tools::put_i32(b, 16, 1 << 30);
                                 b.resize(64);
                             }));
         },
         48000, 0, MALLOC_FAILURE, MALLOC_FAILURE, Fault::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes image = c.image();
        {
            FaultScope fault(c.fault);
            LoadedSet set;
            EXPECT_EQ(set.load(image, c.output_rate, c.allow_resample), c.load_code);
            EXPECT_FALSE(hrtf_data_ready(set.get()));
            expect_no_arrays(set.get());
        }
        uint32_t size = 0xDEADBEEFu;
        {
            FaultScope fault(c.fault);
            EXPECT_EQ(query_size(image, c.output_rate, c.allow_resample, &size), c.query_code);
        }
        if (c.query_code != 0) {
            EXPECT_EQ(size, 0xDEADBEEFu);
            continue;
        }
        // A pool of exactly the reported size: the failing load stays inside it.
        FaultScope fault(c.fault);
        std::vector<double> pool((size + 7) / 8);
        LoadedSet set;
        EXPECT_EQ(set.load(image, c.output_rate, c.allow_resample, pool.data()), c.load_code);
        EXPECT_FALSE(hrtf_data_ready(set.get()));
        expect_no_arrays(set.get());
    }
}

TEST(HrtfLoader, NullArgumentsComeFirst)
{
    const Bytes image = base_image();
    hrtf_data set{};
    uint32_t size = 0;
    EXPECT_EQ(_luengine_prepare_hrtf(nullptr, 10, 48000, 0, &set, nullptr), NULL_ARGUMENT);
    EXPECT_EQ(_luengine_prepare_hrtf(image.data(), 10, 48000, 0, nullptr, nullptr), NULL_ARGUMENT);
    EXPECT_EQ(_luengine_query_hrtf_mempool_size(nullptr, 10, 48000, 0, &size), NULL_ARGUMENT);
    EXPECT_EQ(_luengine_query_hrtf_mempool_size(image.data(), 10, 48000, 0, nullptr),
              NULL_ARGUMENT);
}

TEST(HrtfLoader, FailedLoadKeepsTheNewCountsWithoutMagic)
{
    EntryOptions o = stored_with();
    o.edit_after_crc = [](Bytes& b) { b[200] ^= 0x40; };
    LoadedSet set;
    set->head_radius = 0.09;
    ASSERT_EQ(set.load(image_of(small_block(44100, 10, 3), o), 48000, 1), HRTF_DATA_DAMAGE);
    EXPECT_EQ(set->magic, 0u);
    EXPECT_EQ(set->direction_count, kN);
    EXPECT_EQ(set->cell_candidates, 3);
    EXPECT_EQ(set->sample_rate, 48000);
    EXPECT_EQ(set->hrir_length, 11);  // floor(10 * 48000 / 44100 + 0.5)
    EXPECT_EQ(set->head_radius, 0.09);
    EXPECT_EQ(_luengine_cleanup_hrtf(set.get()), HRTF_DATA_NONINIT);
}

// The stored samples scaled by s * 2^-15, formed here in double precision:
// the product of an i16 and a power-of-two multiple of an f32 is rounded
// once either way, so the values must agree exactly.
void expect_scaled_samples(const hrtf_data* set, const HrtfBlockData& data)
{
    ASSERT_EQ(set->hrir_length, data.hrir_length);
    for (int d = 0; d < data.direction_count(); ++d) {
        for (int t = 0; t < data.hrir_length; ++t) {
            const size_t frame = (static_cast<size_t>(d) * data.hrir_length + t) * 2;
            const double s = data.amplitude_scale / 32768.0;
            ASSERT_EQ(set->hrir_left[d][t], static_cast<float>(data.frames[frame] * s))
                << d << " " << t;
            ASSERT_EQ(set->hrir_right[d][t], static_cast<float>(data.frames[frame + 1] * s))
                << d << " " << t;
        }
    }
}

TEST(HrtfLoader, EqualRateLoadReturnsTheScaledStoredSamples)
{
    struct Case {
        Packing packing;
        float scale;
    };
    for (const Case& c :
         {Case{Packing::kStored, 1.0f}, Case{Packing::kBzip2, 0.5f}, Case{Packing::kBzip2, 0.3f}}) {
        SCOPED_TRACE(c.scale);
        const HrtfBlockData data = small_block(44100, 16, 2, c.scale);
        EntryOptions o;
        o.packing = c.packing;
        LoadedSet set;
        ASSERT_EQ(set.load(image_of(data, o), 44100, 0), 0);
        ASSERT_TRUE(hrtf_data_ready(set.get()));
        EXPECT_EQ(set->magic, HRTF_DATA_MAGIC);
        EXPECT_EQ(set->owns_memory, 1);
        EXPECT_EQ(set->direction_count, kN);
        EXPECT_EQ(set->sample_rate, 44100);
        EXPECT_EQ(set->cell_candidates, 2);
        expect_scaled_samples(set.get(), data);
        // -32768 and 32767 in the first frame.
        EXPECT_EQ(set->hrir_left[0][0], -c.scale);
        EXPECT_EQ(set->hrir_right[0][0], static_cast<float>(32767.0 / 32768.0 * c.scale));
        for (int d = 0; d < kN; ++d) {
            EXPECT_EQ(set->elevations[d], data.elevations[d]);
            EXPECT_EQ(set->azimuths[d], data.azimuths[d]);
        }
        EXPECT_TRUE(std::equal(data.grid.begin(), data.grid.end(), set->direction_grid));
    }
}

TEST(HrtfLoader, CallerPoolHoldsTheSameDataBackToBack)
{
    struct Case {
        int32_t data_rate;
        int32_t output_rate;
        int32_t length;
        int32_t expected_length;
    };
    for (const Case& c : {Case{48000, 48000, 12, 12}, Case{44100, 48000, 20, 22}}) {
        SCOPED_TRACE(c.output_rate);
        const Bytes image = image_of(small_block(c.data_rate, c.length, 3));
        uint32_t size = 0;
        ASSERT_EQ(query_size(image, c.output_rate, 1, &size), 0);
        ASSERT_EQ(size, pool_size(kN, c.expected_length, 3));
        LoadedSet own, pooled;
        std::vector<double> pool(size / 8 + 1, -7.0);
        ASSERT_EQ(own.load(image, c.output_rate, 1), 0);
        ASSERT_EQ(pooled.load(image, c.output_rate, 1, pool.data()), 0);
        EXPECT_EQ(pooled->owns_memory, 0);
        ASSERT_EQ(own->hrir_length, c.expected_length);
        ASSERT_EQ(pooled->hrir_length, c.expected_length);

        const uint8_t* base = reinterpret_cast<const uint8_t*>(pool.data());
        const int64_t n = kN, l = c.expected_length;
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(pooled->elevations), base);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(pooled->azimuths), base + 8 * n);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(pooled->hrir_left), base + 16 * n);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(pooled->hrir_right), base + 24 * n);
        for (int64_t d = 0; d < n; ++d) {
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(pooled->hrir_left[d]),
                      base + 32 * n + 4 * l * d);
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(pooled->hrir_right[d]),
                      base + 32 * n + 4 * l * (n + d));
            EXPECT_EQ(0, std::memcmp(own->hrir_left[d], pooled->hrir_left[d], 4 * l));
            EXPECT_EQ(0, std::memcmp(own->hrir_right[d], pooled->hrir_right[d], 4 * l));
        }
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(pooled->direction_grid),
                  base + 32 * n + 8 * n * l);
        EXPECT_EQ(0, std::memcmp(own->direction_grid, pooled->direction_grid, 129600 * 3));
        EXPECT_EQ(0, std::memcmp(own->elevations, pooled->elevations, 8 * n));
        EXPECT_EQ(0, std::memcmp(own->azimuths, pooled->azimuths, 8 * n));
        // Nothing is written past the reported size.
        EXPECT_EQ(pool.back(), -7.0);

        // Releasing a pooled set frees nothing and leaves the pool as it was.
        const std::vector<double> before = pool;
        EXPECT_EQ(_luengine_cleanup_hrtf(pooled.get()), 0);
        expect_no_arrays(pooled.get());
        EXPECT_EQ(pool, before);
    }
}

// Ratios of exactly 24 either way (8 kHz to 192 kHz and back) are converted.
TEST(HrtfLoader, RatesTwentyFourTimesApartLoad)
{
    struct Case {
        int32_t data_rate;
        int32_t length;
        int32_t expected_length;
    };
    for (const Case& c : {Case{2000, 8, 192}, Case{1152000, 48, 2}}) {
        SCOPED_TRACE(c.data_rate);
        LoadedSet set;
        ASSERT_EQ(set.load(image_of(small_block(c.data_rate, c.length), stored_with()), 48000, 1),
                  ENGINE_SUCCESS);
        EXPECT_EQ(set->hrir_length, c.expected_length);
    }
}

TEST(HrtfLoader, ChoosesTheNearestRateLaterEntryOnTies)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> entries;  // rate, L
        int32_t output_rate;
        int32_t allow_resample;
        int32_t code;
        int32_t hrir_length;  // tells which entry was loaded
    };
    const Case cases[] = {
        {"1950 Hz either side, resampling", {{44100, 8}, {48000, 12}}, 46050, 1, 0, 12},
        {"1950 Hz either side, no resampling",
         {{44100, 8}, {48000, 12}},
         46050,
         0,
         HRTF_FREQ_MISMATCH,
         0},
        {"exact rate without resampling", {{44100, 8}, {46050, 10}, {48000, 12}}, 46050, 0, 0, 10},
        {"equal rates, the later wins", {{48000, 8}, {48000, 12}}, 48000, 0, 0, 12},
        {"rate far below any i32 distance", {{INT32_MIN, 8}, {44100, 9}}, 48000, 1, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HrtfBlockData> sets;
        for (const auto& [rate, length] : c.entries)
            sets.push_back(small_block(rate, length));
        LoadedSet set;
        EXPECT_EQ(set.load(vm3d_tools::write_hrtf_image(sets, stored_with()), c.output_rate,
                           c.allow_resample),
                  c.code);
        if (c.code == 0) {
            EXPECT_EQ(set->hrir_length, c.hrir_length);
        }
    }
}

TEST(HrtfLoader, FifteenCandidatesLoad)
{
    const HrtfBlockData data = small_block(48000, 4, 15);
    const Bytes image = image_of(data);
    uint32_t size = 0;
    ASSERT_EQ(query_size(image, 48000, 0, &size), 0);
    EXPECT_EQ(size, pool_size(kN, 4, 15));
    LoadedSet set;
    ASSERT_EQ(set.load(image, 48000, 0), 0);
    EXPECT_EQ(set->cell_candidates, 15);
    EXPECT_TRUE(std::equal(data.grid.begin(), data.grid.end(), set->direction_grid));
}

TEST(HrtfLoader, GridEntriesOutsideTheDirectionsAreKeptUnchanged)
{
    HrtfBlockData data = small_block(48000, 4, 2);
    data.grid[0] = -1;
    data.grid[1] = kN;
    data.grid[2 * 64799 + 1] = 32767;
    LoadedSet set;
    ASSERT_EQ(set.load(image_of(data), 48000, 0), 0);
    EXPECT_TRUE(std::equal(data.grid.begin(), data.grid.end(), set->direction_grid));
}

// Makes the inner CRC equal `target` by choosing the last four trailer bytes:
// the CRC is affine in those 32 bits over GF(2), so one solve finds them.
ByteEdit forge_crc(uint32_t target)
{
    return [target](Bytes& inner) {
        const size_t at = inner.size() - 4;
        auto crc_with = [&](uint32_t x) {
            vm3d_tools::put_u32(inner, at, x);
            return vm3d_tools::inner_block_crc(inner);
        };
        const uint32_t base = crc_with(0);
        uint32_t column[32];
        for (int i = 0; i < 32; ++i)
            column[i] = crc_with(1u << i) ^ base;
        // Solve sum(x_i column_i) = target ^ base by elimination on the columns.
        uint32_t combo[32];
        for (int i = 0; i < 32; ++i)
            combo[i] = 1u << i;
        uint32_t want = target ^ base, x = 0;
        for (int bit = 0; bit < 32; ++bit) {
            int pivot = -1;
            for (int i = bit; i < 32 && pivot < 0; ++i)
                if (column[i] >> bit & 1u)
                    pivot = i;
            ASSERT_GE(pivot, 0);
            std::swap(column[bit], column[pivot]);
            std::swap(combo[bit], combo[pivot]);
            for (int i = 0; i < 32; ++i)
                if (i != bit && (column[i] >> bit & 1u)) {
                    column[i] ^= column[bit];
                    combo[i] ^= combo[bit];
                }
        }
        for (int bit = 0; bit < 32; ++bit)
            if (want >> bit & 1u)
                x ^= combo[bit];
        vm3d_tools::put_u32(inner, at, x);
    };
}

TEST(HrtfLoader, SeedsWithoutLow31BitsAndAllOnes)
{
    HrtfBlockData data = small_block(48000, 4);
    data.trailer.resize(4);

    // Low 31 bits zero: the built-in seed, whose keystream after the dropped
    // first draw begins 96 47 CC BF F0 14 51 86 (worked out by hand).
    {
        const Bytes inner = vm3d_tools::build_inner_block(data, forge_crc(0x80000000u));
        ASSERT_EQ(vm3d_tools::get_i32(inner, 20), INT32_MIN);
        const Bytes image = image_of(data, stored_with(forge_crc(0x80000000u)));
        const uint8_t keystream[8] = {0x96, 0x47, 0xCC, 0xBF, 0xF0, 0x14, 0x51, 0x86};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(image[80 + i], inner[i] ^ keystream[i]) << i;
        LoadedSet set;
        EXPECT_EQ(set.load(image, 48000, 0), 0);
    }
    // Low 31 bits all ones: the keystream is all zero, so the block is
    // stored as it is.
    {
        const Bytes inner = vm3d_tools::build_inner_block(data, forge_crc(0xFFFFFFFFu));
        vm3d_tools::ContainerEntry entry;
        entry.sample_rate = 48000;
        entry.crc = 0xFFFFFFFFu;
        entry.stored = inner;
        LoadedSet set;
        EXPECT_EQ(set.load(vm3d_tools::write_container({entry}), 48000, 0), 0);
        expect_scaled_samples(set.get(), data);
    }
}

std::string temp_path(const std::string& name)
{
    return testing::TempDir() + "vm3d_loader_" + std::to_string(getpid()) + "_" + name;
}

Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(HrtfLoader, BlockCompressedByTheBzip2Program)
{
    const HrtfBlockData data = small_block(48000, 24, 2);
    const Bytes inner = vm3d_tools::build_inner_block(data);
    const uint32_t crc = vm3d_tools::inner_block_crc(inner);
    const std::string raw = temp_path("inner.bin");
    ASSERT_TRUE(vm3d_tools::save_bytes(raw, inner));
    struct Case {
        const char* level;
        int32_t code;
    };
    for (const Case& c : {Case{"-9", 0}, Case{"-1", HRTF_IFAILURE}}) {
        SCOPED_TRACE(c.level);
        const std::string packed = raw + c.level + ".bz2";
        const std::string command =
            std::string("/usr/bin/bzip2 ") + c.level + " -c '" + raw + "' > '" + packed + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const Bytes stream = read_file(packed);
        std::remove(packed.c_str());
        ASSERT_GE(stream.size(), 4u);
        EXPECT_EQ(stream[3], static_cast<uint8_t>(c.level[1]));
        const Bytes image =
            vm3d_tools::write_container({vm3d_tools::make_packed_entry(48000, crc, stream)});
        LoadedSet set;
        uint32_t size = 0;
        EXPECT_EQ(query_size(image, 48000, 0, &size), c.code);
        ASSERT_EQ(set.load(image, 48000, 0), c.code);
        if (c.code == 0)
            expect_scaled_samples(set.get(), data);
    }
    std::remove(raw.c_str());
}

// Bit-level splicing of bzip2 streams: a stream is "BZh9", its blocks and an
// end-of-stream marker with the stream CRC, none of them byte-aligned.
struct BitWriter {
    Bytes bytes;
    int used = 0;  // bits in the last byte
    void put(int bit)
    {
        if (used == 0)
            bytes.push_back(0);
        if (bit)
            bytes.back() |= static_cast<uint8_t>(0x80 >> used);
        used = (used + 1) % 8;
    }
};

int bit_at(const Bytes& b, size_t i)
{
    return (b[i / 8] >> (7 - i % 8)) & 1;
}

uint32_t bits_at(const Bytes& b, size_t i, int count)
{
    uint32_t v = 0;
    for (int k = 0; k < count; ++k)
        v = v << 1 | static_cast<uint32_t>(bit_at(b, i + k));
    return v;
}

// A valid stream of one bzip2 block of 4.5 MB of zeros repeated 500 times: it
// unpacks to 2.25e9 bytes, more than INT32_MAX, and ends with the right
// stream CRC, so only a length limit stops it early. Compressing the block
// costs time in proportion to its size while a copy costs a few bytes, so
// the block is kept small; the loader's own unpacking up to the limit is
// the rest of the test's time.
Bytes zero_bomb()
{
    constexpr int kCopies = 500;
    const Bytes one = vm3d_tools::bzip2_compress(Bytes(4500000, 0), 9);
    const size_t total = one.size() * 8;
    size_t marker = 0;  // the end-of-stream marker 0x177245385090
    for (size_t pad = 0; pad < 8 && marker == 0; ++pad) {
        const size_t at = total - pad - 32 - 48;
        if (bits_at(one, at, 24) == 0x177245u && bits_at(one, at + 24, 24) == 0x385090u)
            marker = at;
    }
    EXPECT_NE(marker, 0u);
    // The block's CRC follows its 48-bit magic; the stream CRC folds in
    // every block's CRC: c = (c << 1 | c >> 31) ^ block.
    const uint32_t block_crc = bits_at(one, 32 + 48, 32);
    EXPECT_EQ(bits_at(one, marker + 48, 32), block_crc);
    uint32_t stream_crc = 0;
    for (int copy = 0; copy < kCopies; ++copy)
        stream_crc = ((stream_crc << 1) | (stream_crc >> 31)) ^ block_crc;
    BitWriter w;
    for (size_t i = 0; i < 32; ++i)
        w.put(bit_at(one, i));
    for (int copy = 0; copy < kCopies; ++copy)
        for (size_t i = 32; i < marker; ++i)
            w.put(bit_at(one, i));
    for (size_t i = marker; i < marker + 48; ++i)
        w.put(bit_at(one, i));
    for (int k = 31; k >= 0; --k)
        w.put(stream_crc >> k & 1u);
    return w.bytes;
}

TEST(HrtfLoader, FirstPassStopsOncePastInt32Max)
{
    const Bytes image =
        vm3d_tools::write_container({vm3d_tools::make_packed_entry(48000, 99, zero_bomb())});
    LoadedSet set;
    EXPECT_EQ(set.load(image, 48000, 0), HRTF_DATA_DAMAGE);
}

// The stored small file: header 0-63, entry 64-79, block from 80 (the inner
// block, so a changed stored byte is the same change after unscrambling).
TEST(HrtfLoader, TruncationsAndChangedBytesAtEverySectionBoundary)
{
    const Bytes image = base_image();
    ASSERT_EQ(image.size(), 80 + kInnerSize);
    const size_t cuts[] = {
        1, 8, 12, 63, 64, 68, 72, 76, 79, 80, 88, 144, 240, 432, image.size() - 1};
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        const Bytes b(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
        LoadedSet set;
        uint32_t size = 0;
        EXPECT_EQ(set.load(b, 48000, 0), HRTF_READ_FAILURE);
        EXPECT_EQ(query_size(b, 48000, 0, &size), HRTF_READ_FAILURE);
    }

    struct Change {
        size_t at;
        int32_t code;
    };
    const Change changes[] = {
        {0, HRTF_READ_FAILURE},
        {7, HRTF_READ_FAILURE},  // container magic
        {8, HRTF_FCNT_EXCESS},
        {11, HRTF_IFAILURE},  // count 254, negative
        {12, 0},
        {63, 0},  // not read
        {64, HRTF_FREQ_MISMATCH},
        {67, HRTF_FREQ_MISMATCH},
        {68, HRTF_READ_FAILURE},
        {71, HRTF_READ_FAILURE},  // offset
        {72, HRTF_DATA_DAMAGE},
        {75, MALLOC_FAILURE},  // size smaller, negative
        {76, HRTF_IFAILURE},
        {79, HRTF_IFAILURE},  // another keystream
        {80, HRTF_IFAILURE},
        {87, HRTF_IFAILURE},  // inner magic
        {88, HRTF_DATA_DAMAGE},
        {91, HRTF_IFAILURE},  // N 249, negative
        {92, HRTF_DATA_DAMAGE},
        {95, HRTF_IFAILURE},  // data rate, negative
        {96, HRTF_DATA_DAMAGE},
        {99, HRTF_IFAILURE},  // L 247, negative
        {100, HRTF_DATA_DAMAGE},
        {103, HRTF_DATA_DAMAGE},  // CRC field
        {104, HRTF_DATA_DAMAGE},
        {107, HRTF_DATA_DAMAGE},  // scale
        {108, HRTF_HECT_EXCESS},
        {111, HRTF_IFAILURE},  // H 254, negative
        {112, HRTF_DATA_DAMAGE},
        {143, HRTF_DATA_DAMAGE},
        {144, HRTF_DATA_DAMAGE},
        {191, HRTF_DATA_DAMAGE},
        {192, HRTF_DATA_DAMAGE},
        {239, HRTF_DATA_DAMAGE},
        {240, HRTF_DATA_DAMAGE},
        {431, HRTF_DATA_DAMAGE},
        {432, HRTF_DATA_DAMAGE},
        {image.size() - 1, HRTF_DATA_DAMAGE},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.at);
        Bytes b = image;
        b[c.at] ^= 0xFF;
        LoadedSet set;
        uint32_t size = 0;
        EXPECT_EQ(set.load(b, 48000, 0), c.code);
        EXPECT_EQ(query_size(b, 48000, 0, &size), c.code);
    }
}

TEST(HrtfLoader, InnerBlockCutAtEverySectionBoundary)
{
    // Cuts with the size and the CRC fields made to fit, so that each cut
    // reaches the step that needs the missing bytes.
    const size_t cuts[] = {0, 8, 24, 63, 64, 111, 112, 159, 160, 351, 352, kInnerSize - 1};
    for (Packing packing : {Packing::kStored, Packing::kBzip2}) {
        for (size_t cut : cuts) {
            SCOPED_TRACE(cut);
            EntryOptions o;
            o.packing = packing;
            o.edit_before_crc = resize_to(cut);
            const Bytes image = image_of(small_block(48000, 8), o);
            LoadedSet set;
            uint32_t size = 0;
            EXPECT_EQ(set.load(image, 48000, 0), HRTF_IFAILURE);
            EXPECT_EQ(query_size(image, 48000, 0, &size), cut < 64 ? HRTF_IFAILURE : 0);
        }
    }
}

TEST(HrtfLoader, CutOrChangedBzip2StreamNeverGivesWrongData)
{
    const HrtfBlockData data = small_block(48000, 8);
    const Bytes inner = vm3d_tools::build_inner_block(data);
    const Bytes stream = vm3d_tools::bzip2_compress(inner, 9);
    const uint32_t crc = vm3d_tools::inner_block_crc(inner);
    auto load = [&](const Bytes& packed) {
        LoadedSet set;
        const int32_t code = set.load(
            vm3d_tools::write_container({vm3d_tools::make_packed_entry(48000, crc, packed)}), 48000,
            0);
        // Some bits of a stream (unused code lengths, say) do not change
        // what it unpacks to; a load that succeeds must give the data.
        if (code == 0)
            expect_scaled_samples(set.get(), data);
        return code;
    };
    ASSERT_EQ(load(stream), 0);
    const size_t step = stream.size() / 300 + 1;
    for (size_t at = 0; at < stream.size(); at += step) {
        SCOPED_TRACE(at);
        Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at));
        EXPECT_EQ(load(cut), at < 4 ? HRTF_IFAILURE : HRTF_DATA_DAMAGE);
        Bytes changed = stream;
        changed[at] ^= 0xFF;
        const int32_t code = load(changed);
        if (at < 4)
            EXPECT_EQ(code, HRTF_IFAILURE);
        else
            EXPECT_TRUE(code == HRTF_DATA_DAMAGE || code == 0) << code;
    }
}

}  // namespace
