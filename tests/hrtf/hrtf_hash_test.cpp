/*
 * Checks the cache of partitioned HRIR spectra that is built from a loaded data set for one block
 * length. The built spectra are compared with a slow double precision DFT, both when the cache
 * allocates its own memory and when it is carved from a caller's block. The size query is tied to
 * the carved layout byte by byte, so a change to the layout must change both together. The
 * remaining tests pin the result codes for refused input and what a refusal leaves untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/aligned_memory.h"
#include "tests/support/test_hrtf_set.h"
#include "vellamore3d/engine.h"

namespace {

using vm3d_test::regular_set;
using vm3d_test::TestHrtfSet;

// Six directions: both poles and four on the horizon.
TestHrtfSet make_set(int hrir_length, uint32_t seed = 7)
{
    return TestHrtfSet(regular_set(90.0, 90.0, hrir_length, 48000, 3, seed));
}

// Forward DFT of length 2B, in double precision, of the frame whose first half
// is zero and whose second half is partition `q` of the pair reversed.
std::vector<std::complex<double>> expected_spectrum(const float* left, const float* right,
                                                    int hrir_length, int block, int q)
{
    // Samples past the end of the HRIR stay zero. With 12 samples and a block of 16, entries 12 to
    // 15 are padding.
    std::vector<std::complex<double>> partition(block);  // forward order, zero padded
    for (int t = 0; t < block; ++t) {
        const int s = q * block + t;
        // Left goes in the real part and right in the imaginary part, so one complex transform
        // carries both ears.
        if (s < hrir_length)
            partition[t] = {left[s], right[s]};
    }
    const int n = 2 * block;
    std::vector<std::complex<double>> frame(n);
    // Sample 0 of the partition lands in the last slot and sample B-1 in slot B. For B = 8 the
    // data fills slots 15 down to 8, and slots 0 to 7 stay zero.
    for (int t = 0; t < block; ++t)
        frame[n - 1 - t] = partition[t];
    std::vector<std::complex<double>> out(n);
    for (int k = 0; k < n; ++k) {
        std::complex<double> sum = 0;
        // The direct sum costs n * n steps, which is fine for the frames of at most 32 samples
        // used here, and it shares no code with the transform under test.
        for (int j = 0; j < n; ++j)
            sum += frame[j] * std::polar(1.0, -2.0 * M_PI * k * j / n);
        out[k] = sum;
    }
    return out;
}

// Compares every spectrum of a built cache with the naive DFT.
void expect_spectra(const hrtf_data* set, const hrtf_hash& hash, int block, int partitions)
{
    const int n = 2 * block;
    for (int d = 0; d < set->direction_count; ++d) {
        for (int p = 0; p < partitions; ++p) {
            // Partitions are stored in reverse time order: index 0 holds the tail of the HRIR and
            // the last index holds its start. With three partitions, p = 0 is compared with q = 2.
            const auto want = expected_spectrum(set->hrir_left[d], set->hrir_right[d],
                                                set->hrir_length, block, partitions - 1 - p);
            const fftwf_complex* got = hash.spectra[d][p];
            for (int k = 0; k < n; ++k) {
                // The tolerance grows with the frame length, because the sum has n terms and the
                // result is single precision: 6.4e-4 for a block of 16.
                ASSERT_NEAR(got[k][0], want[k].real(), 2e-5 * n) << "d " << d << " p " << p;
                ASSERT_NEAR(got[k][1], want[k].imag(), 2e-5 * n) << "d " << d << " p " << p;
            }
        }
    }
}

// The partition count is hrir_length / block, as in 6 / 2 = 3, and 1 when the HRIR is shorter than
// the block.
struct BuildCase {
    const char* name;
    int hrir_length;
    int block;
    int partitions;
};

const BuildCase kBuildCases[] = {
    {"shorter than a block", 12, 16, 1}, {"one block", 16, 16, 1},
    {"two blocks", 32, 16, 2},           {"three blocks", 48, 8, 6},
    {"block of two samples", 6, 2, 3},
};

TEST(HrtfHash, SpectraMatchNaiveTransformOfReversedPartitions)
{
    for (const BuildCase& c : kBuildCases) {
        SCOPED_TRACE(c.name);
        TestHrtfSet set = make_set(c.hrir_length);
        hrtf_hash hash;
        std::memset(&hash, 0, sizeof(hash));
        ASSERT_EQ(_luengine_prepare_hrtf_hash(set.get(), c.block, &hash, nullptr), 0);
        EXPECT_EQ(hash.magic, HRTF_HASH_MAGIC);
        EXPECT_EQ(hash.owns_memory, 1);
        EXPECT_EQ(hash.block_length, c.block);
        EXPECT_EQ(hash.sample_rate, 48000);
        EXPECT_EQ(hash.hrir_length, c.hrir_length);
        EXPECT_EQ(hash.direction_count, set.get()->direction_count);
        expect_spectra(set.get(), hash, c.block, c.partitions);
        // In memory the cache allocates itself, each spectrum starts on a 4096 boundary. In a
        // caller's block only the first one does, since the rest are packed behind it.
        for (int d = 0; d < hash.direction_count; ++d)
            for (int p = 0; p < c.partitions; ++p)
                EXPECT_EQ(reinterpret_cast<uintptr_t>(hash.spectra[d][p]) % 4096, 0u);
        EXPECT_EQ(_luengine_cleanup_hrtf_hash(&hash), 0);
        EXPECT_EQ(hash.magic, 0u);
        EXPECT_EQ(hash.spectra, nullptr);
        EXPECT_EQ(_luengine_cleanup_hrtf_hash(&hash), HRTF_HASH_NONINIT);
    }
}

// An impulse at HRIR sample 0 lies at the end of the newest partition's frame:
// its spectrum is exp(-i pi k (2B-1) / B), left and right alike.
TEST(HrtfHash, ShortHrirIsPaddedAtItsEnd)
{
    const int block = 8, length = 5;
    vm3d_test::SetDescription d = regular_set(180.0, 90.0, length, 44100, 2);
    for (auto& h : d.left)
        std::fill(h.begin(), h.end(), 0.0f);
    for (auto& h : d.right)
        std::fill(h.begin(), h.end(), 0.0f);
    // Different gains for the two ears reveal a swap: the expected factor is 1 + 0.5i, while
    // swapped ears would give 0.5 + 1i.
    d.left[0][0] = 1.0f;
    d.right[0][0] = 0.5f;
    TestHrtfSet set(d);
    hrtf_hash hash = {};
    ASSERT_EQ(_luengine_prepare_hrtf_hash(set.get(), block, &hash, nullptr), 0);
    const int n = 2 * block;
    for (int k = 0; k < n; ++k) {
        // The impulse sits in slot n - 1 = 15, which gives this phase. At k = 8 it is -1, so the
        // expected value is -1 - 0.5i; padding at the front of the partition would shift the slot
        // and change the phase.
        const std::complex<double> w = std::polar(1.0, -2.0 * M_PI * k * (n - 1) / n);
        const std::complex<double> want = w * std::complex<double>(1.0, 0.5);
        EXPECT_NEAR(hash.spectra[0][0][k][0], want.real(), 1e-5);
        EXPECT_NEAR(hash.spectra[0][0][k][1], want.imag(), 1e-5);
        // The other direction was silenced, so anything here would have leaked from direction 0.
        EXPECT_NEAR(hash.spectra[1][0][k][0], 0.0, 1e-6);
    }
    EXPECT_EQ(_luengine_cleanup_hrtf_hash(&hash), 0);
}

TEST(HrtfHash, CarvedFromCallerBlock)
{
    const int block = 16, length = 32, partitions = 2;
    TestHrtfSet set = make_set(length);
    const int n = set.get()->direction_count;
    uint32_t size = 0;
    ASSERT_EQ(query_hrtf_hash_mempool_size(set.get(), block, &size), 0);
    // The terms are one row pointer per direction, one pointer per spectrum, 2B complex floats of
    // 8 bytes per spectrum, and 4096 bytes of alignment slack. For six directions that is 48 + 96
    // + 3072 + 4096 = 7312.
    ASSERT_EQ(size, uint32_t(8 * n + 8 * n * partitions + 16 * block * n * partitions + 4096));
    const size_t pointer_bytes = size_t(8 * n + 8 * n * partitions);

    const size_t guard = 256;
    // The base is 4096-aligned, so the start offsets below fix where each boundary falls within
    // the pool.
    uint8_t* base = static_cast<uint8_t*>(platform_aligned_alloc(3 * 4096 + size + guard, 4096));
    ASSERT_NE(base, nullptr);
    struct Start {
        const char* name;
        size_t offset;
    };
    // The second start puts the end of the pointer arrays exactly on a
    // boundary, so that the alignment step skips a whole 4096 bytes.
    const Start starts[] = {{"off a 4096 boundary", 4096 + 24},
                            {"pointers end aligned", 8192 - pointer_bytes}};
    for (const Start& s : starts) {
        SCOPED_TRACE(s.name);
        // Refilled on each pass, so that the guard check does not see bytes left by the previous
        // start.
        std::memset(base, 0xC5, 3 * 4096 + size + guard);
        uint8_t* pool = base + s.offset;
        hrtf_hash hash = {};
        ASSERT_EQ(_luengine_prepare_hrtf_hash(set.get(), block, &hash, pool), 0);
        EXPECT_EQ(hash.owns_memory, 0);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(hash.spectra), pool);
        for (int d = 0; d < n; ++d)
            EXPECT_EQ(reinterpret_cast<uint8_t*>(hash.spectra[d]),
                      pool + 8 * n + 8 * partitions * d);
        const uintptr_t end_of_pointers = reinterpret_cast<uintptr_t>(pool) + pointer_bytes;
        // Always moves to the next boundary, even from an aligned address. With 144 pointer bytes,
        // the first start ends its pointers at offset 4264 and puts the spectra at 8192; the
        // second ends at 8192 and puts them at 12288.
        uint8_t* first = reinterpret_cast<uint8_t*>((end_of_pointers / 4096 + 1) * 4096);
        for (int d = 0; d < n; ++d)
            for (int p = 0; p < partitions; ++p)
                EXPECT_EQ(reinterpret_cast<uint8_t*>(hash.spectra[d][p]),
                          first + 16 * block * (d * partitions + p));
        // The second start uses the whole reported size: its spectra end at 12288 + 3072 = 15360,
        // which is also 8048 + 7312. A smaller slack would let them run into the guard bytes.
        for (size_t i = 0; i < guard; ++i)
            ASSERT_EQ(pool[size + i], 0xC5) << "written past the reported size at " << i;
        expect_spectra(set.get(), hash, block, partitions);

        // Release frees nothing of the caller's block (the sanitizer build
        // would report a free of it) and clears the record.
        EXPECT_EQ(_luengine_cleanup_hrtf_hash(&hash), 0);
        EXPECT_EQ(hash.magic, 0u);
        EXPECT_EQ(hash.spectra, nullptr);
        EXPECT_EQ(_luengine_cleanup_hrtf_hash(&hash), HRTF_HASH_NONINIT);
    }
    platform_aligned_free(base);
}

TEST(HrtfHash, SizeOfThousandDirections)
{
    // The size query needs only the magic and the two counts, so the arrays can stay null.
    hrtf_data set = {};
    set.magic = HRTF_DATA_MAGIC;
    set.direction_count = 1000;
    set.hrir_length = 256;
    uint32_t size = 0;
    EXPECT_EQ(query_hrtf_hash_mempool_size(&set, 256, &size), 0);
    // One partition each: 8000 + 8000 + 16 * 256 * 1000 + 4096. Halving the block below doubles
    // the spectrum pointers but leaves the spectra bytes the same.
    EXPECT_EQ(size, 4116096u);
    EXPECT_EQ(query_hrtf_hash_mempool_size(&set, 128, &size), 0);
    EXPECT_EQ(size, 8000u + 16000u + 16u * 128u * 2000u + 4096u);

    // 16 * 8192 * 32767 spectra bytes alone pass 2^32: no such block exists.
    set.direction_count = 32767;
    set.hrir_length = 8192;
    // A marker value shows that a failed query does not write its output.
    size = 123;
    EXPECT_EQ(query_hrtf_hash_mempool_size(&set, 8192, &size), MALLOC_FAILURE);
    EXPECT_EQ(size, 123u);
}

TEST(HrtfHash, RefusedArguments)
{
    TestHrtfSet ready = make_set(24);
    // A shallow copy that shares the array pointers of the ready set; only its magic differs.
    hrtf_data unloaded = *ready.get();
    unloaded.magic = 0;
    struct Case {
        const char* name;
        const hrtf_data* set;
        int block;
        bool hash_given;
        int32_t code;
    };
    const Case cases[] = {
        {"no data set", nullptr, 16, true, NULL_ARGUMENT},
        {"no record", ready.get(), 16, false, NULL_ARGUMENT},
        {"data set not loaded", &unloaded, 16, true, HRTF_DATA_NONINIT},
        {"block length 0", ready.get(), 0, true, INVALID_PARAMETER},
        {"block length -8", ready.get(), -8, true, INVALID_PARAMETER},
        {"one and a half blocks", ready.get(), 16, true, INVALID_BLOCK_SIZE},
        {"block of 5 against 24 samples", ready.get(), 5, true, INVALID_BLOCK_SIZE},
        // Sizes past 32 bits, refused before 2B or any byte count is formed.
        {"block length 2^30", ready.get(), 1 << 30, true, MALLOC_FAILURE},
        {"block length INT32_MAX", ready.get(), INT32_MAX, true, MALLOC_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hrtf_hash hash;
        // A nonzero pattern makes a stray write visible, even one that stores zero.
        std::memset(&hash, 0xAB, sizeof(hash));
        const hrtf_hash before = hash;
        EXPECT_EQ(
            _luengine_prepare_hrtf_hash(c.set, c.block, c.hash_given ? &hash : nullptr, nullptr),
            c.code);
        EXPECT_EQ(hash.magic, before.magic);
        // For a block length that does not divide the HRIR, only the magic is required to stay
        // unchanged. The other refusals must leave the whole record as it was.
        if (c.code != INVALID_BLOCK_SIZE) {
            EXPECT_EQ(std::memcmp(&hash, &before, sizeof(hash)), 0);
        }
        uint32_t size = 77;
        // The query takes no record, so the case without one does not apply to it; its own null
        // output is checked after the loop.
        if (c.hash_given) {
            EXPECT_EQ(query_hrtf_hash_mempool_size(c.set, c.block, &size), c.code);
            EXPECT_EQ(size, 77u);
        }
    }
    EXPECT_EQ(query_hrtf_hash_mempool_size(ready.get(), 16, nullptr), NULL_ARGUMENT);
    EXPECT_EQ(_luengine_cleanup_hrtf_hash(nullptr), NULL_ARGUMENT);
    hrtf_hash never_built = {};
    EXPECT_EQ(_luengine_cleanup_hrtf_hash(&never_built), HRTF_HASH_NONINIT);
}

}  // namespace
