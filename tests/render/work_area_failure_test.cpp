// Preparations and cache builds whose FFT planning fails part-way: they answer
// EXEC_PLAN_FAILURE, keep nothing they obtained (the leak checker of the
// sanitizer build sees every buffer and plan) and leave no record that an
// entry point would follow into released memory.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/test_hrtf_set.h"
#include "tests/support/test_params.h"
#include "vellamore3d/engine.h"

namespace {

// 0: planning works; n > 0: the n-th plan from now on comes back null.
int g_fail_at = 0;
int g_plans = 0;

void fail_plan(int n)
{
    g_fail_at = n;
    g_plans = 0;
}

}  // namespace

extern "C" fftwf_plan fftwf_plan_dft_1d(int n, fftwf_complex* in, fftwf_complex* out, int sign,
                                        unsigned flags)
{
    using Plan = fftwf_plan (*)(int, fftwf_complex*, fftwf_complex*, int, unsigned);
    static Plan real = reinterpret_cast<Plan>(dlsym(RTLD_NEXT, "fftwf_plan_dft_1d"));
    if (g_fail_at > 0 && ++g_plans == g_fail_at)
        return nullptr;
    return real(n, in, out, sign, flags);
}

namespace {

using vm3d_test::TestHrtfSet;

constexpr int kB = 16;

struct Case {
    const char* name;
    bool room;
    bool pool;
    int failing_plan;
};

void expect_mode_released(const work_area& w, bool room)
{
    if (room) {
        for (fftwf_plan plan : w.room_plans)
            EXPECT_EQ(plan, nullptr);
        EXPECT_EQ(w.frames, nullptr);
        EXPECT_EQ(w.response_left, nullptr);
        EXPECT_EQ(w.support_spectra, nullptr);
        EXPECT_EQ(w.visited, nullptr);
    } else {
        for (fftwf_plan plan : w.fast_plans)
            EXPECT_EQ(plan, nullptr);
        EXPECT_EQ(w.fast_input_spectra, nullptr);
        EXPECT_EQ(w.fast_frame, nullptr);
        EXPECT_EQ(w.fast_previous_block, nullptr);
    }
}

TEST(WorkAreaFailure, FailedPlanningKeepsNothingAndLeavesTheRecordUnprepared)
{
    TestHrtfSet set(vm3d_test::regular_set(90.0, 90.0, kB, 48000, 3));
    const Case cases[] = {
        {"room, first plan, own memory", true, false, 1},
        {"room, last plan, own memory", true, false, 7},
        {"room, fourth plan, caller block", true, true, 4},
        {"fast, first plan, own memory", false, false, 1},
        {"fast, last plan, own memory", false, false, 3},
        {"fast, second plan, caller block", false, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source_params params = c.room ? vm3d_test::default_room_params(kB, 4 * kB)
                                      : vm3d_test::default_fast_params(kB);
        uint32_t size = 0;
        ASSERT_EQ(_luengine_query_work_area_mempool_size(&params, set.get(), &size), 0);
        std::vector<uint8_t> block(c.pool ? size : 0);
        void* pool = c.pool ? block.data() : nullptr;

        // A record that was prepared before and is prepared again without
        // cleanup (the caller's mistake) must not keep its magic either.
        work_area first;
        std::memset(&first, 0, sizeof(first));
        ASSERT_EQ(_luengine_prepare_work_area(&params, &first, set.get(), nullptr), 0);
        work_area w = first;

        fail_plan(c.failing_plan);
        EXPECT_EQ(_luengine_prepare_work_area(&params, &w, set.get(), pool), EXEC_PLAN_FAILURE);
        fail_plan(0);
        EXPECT_EQ(w.magic, 0u);
        expect_mode_released(w, c.room);

        std::vector<float> in(kB, 0.5f), left(kB), right(kB);
        EXPECT_EQ(_luengine_submit_idata(&params, &w, in.data()), WORK_AREA_NONINIT);
        EXPECT_EQ(
            _luengine_produce_odata(&params, &w, set.get(), nullptr, left.data(), right.data()),
            WORK_AREA_NONINIT);
        EXPECT_EQ(_luengine_cleanup_work_area(&params, &w), WORK_AREA_NONINIT);

        // the earlier preparation's buffers are still the caller's to release
        EXPECT_EQ(_luengine_cleanup_work_area(&params, &first), 0);
    }
}

TEST(WorkAreaFailure, FailedCacheBuildKeepsNothing)
{
    TestHrtfSet set(vm3d_test::regular_set(90.0, 90.0, 2 * kB, 48000, 3));
    hrtf_hash hash;
    std::memset(&hash, 0, sizeof(hash));
    fail_plan(1);
    EXPECT_EQ(_luengine_prepare_hrtf_hash(set.get(), kB, &hash, nullptr), EXEC_PLAN_FAILURE);
    fail_plan(0);
    EXPECT_EQ(hash.magic, 0u);
    EXPECT_EQ(hash.spectra, nullptr);
    EXPECT_EQ(_luengine_cleanup_hrtf_hash(&hash), HRTF_HASH_NONINIT);
}

}  // namespace
