// What a preparation in the engine's own memory obtains: no more than the
// size query reports, and nothing at all when it refuses. This program's
// malloc, calloc and posix_memalign pass through to the allocator they
// replace (the sanitizer's when there is one, else the C library's) and, while
// recording, note every request; a request above 1 GiB is refused, so that a
// preparation that would touch gigabytes fails at once instead.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/support/replaced_allocators.h"
#include "tests/support/test_hrtf_set.h"
#include "tests/support/test_params.h"
#include "vellamore3d/engine.h"

namespace {

constexpr size_t kRefusedAbove = size_t(1) << 30;

bool g_recording = false;
int g_requests = 0;
size_t g_page_aligned_cost = 0;  // size plus a page for every 4096-aligned request

// Notes one request; false when it is to be refused.
__attribute__((no_sanitize_address, no_sanitize_undefined)) bool note(size_t size, size_t alignment)
{
    if (!g_recording)
        return true;
    ++g_requests;
    if (alignment == 4096)
        g_page_aligned_cost += size + 4096;
    return size <= kRefusedAbove;
}

}  // namespace

// The sanitizer's start-up calls these before its shadow memory exists, so they
// are not instrumented.
extern "C" __attribute__((no_sanitize_address, no_sanitize_undefined)) void* malloc(size_t size)
{
    if (!note(size, 0))
        return nullptr;
    return vm3d_test::replaced_malloc(size);
}

extern "C" __attribute__((no_sanitize_address, no_sanitize_undefined)) void* calloc(size_t count,
                                                                                    size_t size)
{
    if (!note(count * size, 0))
        return nullptr;
    return vm3d_test::replaced_calloc(count, size);
}

extern "C" __attribute__((no_sanitize_address, no_sanitize_undefined)) int posix_memalign(
    void** block, size_t alignment, size_t size)
{
    if (!note(size, alignment))
        return ENOMEM;
    return vm3d_test::replaced_posix_memalign(block, alignment, size);
}

namespace {

using vm3d_test::regular_set;
using vm3d_test::TestHrtfSet;

struct Recording {
    Recording()
    {
        g_requests = 0;
        g_page_aligned_cost = 0;
        g_recording = true;
    }
    ~Recording() { g_recording = false; }
};

struct Case {
    const char* name;
    bool room;
    int32_t block;
    int32_t length;  // response length (room) or HRIR length (fast)
};

source_params params_of(const Case& c)
{
    if (!c.room) {
        source_params p = vm3d_test::default_fast_params(2);
        p.block_length = c.block;
        p.response_length = c.block;
        p.crossfade_length = 2;
        return p;
    }
    source_params p = vm3d_test::default_room_params(c.block, c.length);
    p.max_order = 4;
    p.early_order_limit = 2;
    p.support_order_limit = 4;
    return p;
}

TestHrtfSet set_of(const Case& c)
{
    return TestHrtfSet(regular_set(90.0, 90.0, c.room ? 24 : c.length, 48000, 3));
}

// B = 2 makes every spectrum 32 bytes: with a page-aligned allocation each,
// thousands of partitions would cost a page apiece.
TEST(WorkAreaMemory, OwnSpectraCostNoMoreThanTheQueryReports)
{
    const Case cases[] = {
        {"room, 16 partitions", true, 2, 32},
        {"room, 4096 partitions", true, 2, 8192},
        {"fast, 16 partitions", false, 2, 32},
        {"fast, 2048 partitions", false, 2, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHrtfSet set = set_of(c);
        source_params p = params_of(c);
        uint32_t size = 0;
        ASSERT_EQ(_luengine_query_work_area_mempool_size(&p, set.get(), &size), ENGINE_SUCCESS);
        work_area w;
        std::memset(&w, 0, sizeof w);
        size_t cost = 0;
        {
            Recording recording;
            ASSERT_EQ(_luengine_prepare_work_area(&p, &w, set.get(), nullptr), ENGINE_SUCCESS);
            cost = g_page_aligned_cost;
        }
        // The query reserves a page per alignment step; each aligned
        // allocation may cost one more.
        EXPECT_LE(cost, size_t(size) + 8 * 4096);
        EXPECT_EQ(_luengine_cleanup_work_area(&p, &w), ENGINE_SUCCESS);
    }
}

TEST(WorkAreaMemory, WhatTheQueryRefusesIsRefusedBeforeAnythingIsObtained)
{
    const Case cases[] = {
        {"fast, 92 B alone past 32 bits", false, 1 << 29, 60},
        {"room, 48 B P alone past 32 bits", true, 16384, 16384 * 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHrtfSet set = set_of(c);
        source_params p = params_of(c);
        uint32_t size = 7;
        EXPECT_EQ(_luengine_query_work_area_mempool_size(&p, set.get(), &size), MALLOC_FAILURE);
        work_area w;
        std::memset(&w, 0, sizeof w);
        int32_t code = 0;
        int requests = 0;
        {
            Recording recording;
            code = _luengine_prepare_work_area(&p, &w, set.get(), nullptr);
            requests = g_requests;
        }
        EXPECT_EQ(code, MALLOC_FAILURE);
        EXPECT_EQ(requests, 0);
        EXPECT_EQ(w.magic, 0u);
        EXPECT_EQ(w.block_length, 0);
    }
}

}  // namespace
