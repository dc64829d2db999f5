#include <gtest/gtest.h>

#include <cerrno>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/hrtf_files.h"
#include "tests/support/replaced_allocators.h"
#include "tests/support/test_hrtf_set.h"
#include "tools/hrtf_writer.h"
#include "vellamore3d/engine.h"

// This program's malloc, calloc and posix_memalign pass through to the allocator they
// replace (the sanitizer's when there is one, else the C library's) and,
// while armed, refuse the n-th request of one size.

namespace {

bool g_armed = false;
size_t g_fail_size = 0;
int g_fail_nth = 0;
int g_seen = 0;

}  // namespace

// The sanitizer's start-up calls these before its shadow memory exists, so they
// are not instrumented.
extern "C" __attribute__((no_sanitize_address, no_sanitize_undefined)) void* malloc(size_t size)
{
    if (g_armed && size == g_fail_size && ++g_seen == g_fail_nth)
        return nullptr;
    return vm3d_test::replaced_malloc(size);
}

// An optimising compiler may turn a malloc followed by clearing into calloc.
extern "C" __attribute__((no_sanitize_address, no_sanitize_undefined)) void* calloc(size_t count,
                                                                                    size_t size)
{
    if (g_armed && count * size == g_fail_size && ++g_seen == g_fail_nth)
        return nullptr;
    return vm3d_test::replaced_calloc(count, size);
}

extern "C" __attribute__((no_sanitize_address, no_sanitize_undefined)) int posix_memalign(
    void** block, size_t alignment, size_t size)
{
    if (g_armed && size == g_fail_size && ++g_seen == g_fail_nth)
        return ENOMEM;
    return vm3d_test::replaced_posix_memalign(block, alignment, size);
}

namespace {

struct RefuseAllocation {
    RefuseAllocation(size_t size, int nth)
    {
        g_fail_size = size;
        g_fail_nth = nth;
        g_seen = 0;
        g_armed = true;
    }
    ~RefuseAllocation() { g_armed = false; }
};

// Six directions, L = L' = 10, H = 1: the angle and pointer tables are 48
// bytes each, every HRIR 40 bytes, the grid 129600 bytes; no other request
// of the load before the samples has one of these sizes.
TEST(HrtfLoaderAllocation, EachRefusedArrayFailsTheLoadAndReleasesTheRest)
{
    struct Case {
        const char* name;
        size_t size;
        int nth;
    };
    const Case cases[] = {
        {"elevation table", 48, 1},     {"azimuth table", 48, 2},    {"left pointer table", 48, 3},
        {"right pointer table", 48, 4}, {"first left HRIR", 40, 1},  {"last left HRIR", 40, 6},
        {"first right HRIR", 40, 7},    {"last right HRIR", 40, 12}, {"grid", 129600, 1},
    };
    vm3d_tools::EntryOptions stored;
    stored.packing = vm3d_tools::Packing::kStored;
    const std::vector<uint8_t> image =
        vm3d_tools::write_hrtf_image({vm3d_test::small_block(48000, 10)}, stored);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vm3d_test::LoadedSet set;
        int32_t code;
        {
            RefuseAllocation refuse(c.size, c.nth);
            code = set.load(image, 48000, 0);
            EXPECT_GE(g_seen, c.nth) << "the refused request was not made";
        }
        EXPECT_EQ(code, MALLOC_FAILURE);
        EXPECT_FALSE(hrtf_data_ready(set.get()));
        EXPECT_EQ(set->elevations, nullptr);
        EXPECT_EQ(set->azimuths, nullptr);
        EXPECT_EQ(set->hrir_left, nullptr);
        EXPECT_EQ(set->hrir_right, nullptr);
        EXPECT_EQ(set->direction_grid, nullptr);
    }
    // Nothing refused: the same image loads.
    vm3d_test::LoadedSet set;
    EXPECT_EQ(set.load(image, 48000, 0), ENGINE_SUCCESS);
}

// Six directions, L' = 32, B = 16 (two partitions): the direction array is
// 48 bytes, each partition pointer array 16 bytes, the two scratch frames
// and the twelve spectra 256 bytes each (frames first).
TEST(HashAllocation, EachRefusedBufferFailsTheBuildAndReleasesTheRest)
{
    struct Case {
        const char* name;
        size_t size;
        int nth;
    };
    const Case cases[] = {
        {"input frame", 256, 1},         {"output frame", 256, 2},
        {"direction array", 48, 1},      {"first partition array", 16, 1},
        {"last partition array", 16, 6}, {"first spectrum", 256, 3},
        {"last spectrum", 256, 14},
    };
    vm3d_test::TestHrtfSet set(vm3d_test::regular_set(90.0, 90.0, 32, 48000, 3));
    ASSERT_EQ(set.get()->direction_count, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hrtf_hash hash = {};
        int32_t code;
        {
            RefuseAllocation refuse(c.size, c.nth);
            code = _luengine_prepare_hrtf_hash(set.get(), 16, &hash, nullptr);
            EXPECT_GE(g_seen, c.nth) << "the refused request was not made";
        }
        EXPECT_EQ(code, MALLOC_FAILURE);
        EXPECT_EQ(hash.magic, 0u);
        EXPECT_EQ(hash.spectra, nullptr);
        EXPECT_EQ(hash.block_length, 16);
        EXPECT_EQ(hash.owns_memory, 1);
        EXPECT_EQ(_luengine_cleanup_hrtf_hash(&hash), HRTF_HASH_NONINIT);
    }
    hrtf_hash hash = {};
    ASSERT_EQ(_luengine_prepare_hrtf_hash(set.get(), 16, &hash, nullptr), ENGINE_SUCCESS);
    EXPECT_EQ(_luengine_cleanup_hrtf_hash(&hash), ENGINE_SUCCESS);
}

}  // namespace
