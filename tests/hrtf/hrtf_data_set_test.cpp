/*
 * Exercises the life cycle of an hrtf_data record: an exact magic number marks it ready, and
 * release clears that mark together with the array pointers. The load and release test runs once
 * with arrays the set owns and once with a caller's pool, and expects the same result codes from
 * both. Release depends on the magic, so a record without it is refused and left as it was.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/head_model_defaults.h"
#include "tests/support/hrtf_files.h"
#include "tools/hrtf_writer.h"
#include "vellamore3d/engine.h"

namespace {

TEST(HrtfDataSet, ReadyOnlyWithItsMagic)
{
    hrtf_data set{};
    EXPECT_EQ(hrtf_data_ready(nullptr), 0);
    EXPECT_EQ(hrtf_data_ready(&set), 0);
    set.magic = 20021102u;
    EXPECT_EQ(hrtf_data_ready(&set), 1);
    // A neighbouring value is refused, so readiness is an exact match and not just a nonzero
    // field.
    set.magic = 20021103u;
    EXPECT_EQ(hrtf_data_ready(&set), 0);
}

TEST(HrtfDataSet, ReleaseClearsPointersAndMagicKeepsTheRest)
{
    const std::vector<uint8_t> image =
        vm3d_tools::write_hrtf_image({vm3d_test::small_block(48000, 8, 2)});
    uint32_t size = 0;
    ASSERT_EQ(vm3d_test::query_size(image, 48000, 0, &size), 0);
    // The size is in bytes, so the division is rounded up: 100 bytes would need 13 doubles. Using
    // doubles also gives the pool 8-byte alignment.
    std::vector<double> pool(size / 8 + 1);
    for (void* p : {static_cast<void*>(nullptr), static_cast<void*>(pool.data())}) {
        SCOPED_TRACE(p ? "pool" : "own");
        hrtf_data set{};
        vm3d_test::set_head_model_defaults(&set);
        ASSERT_EQ(_luengine_prepare_hrtf(image.data(), static_cast<int32_t>(image.size()), 48000, 0,
                                         &set, p),
                  0);
        // Own arrays are freed (the leak checker sees any left); a pool is
        // the caller's and stays.
        EXPECT_EQ(_luengine_cleanup_hrtf(&set), 0);
        EXPECT_EQ(set.magic, 0u);
        EXPECT_EQ(set.direction_grid, nullptr);
        EXPECT_EQ(set.elevations, nullptr);
        EXPECT_EQ(set.azimuths, nullptr);
        EXPECT_EQ(set.hrir_left, nullptr);
        EXPECT_EQ(set.hrir_right, nullptr);
        // The ownership flag outlives the release, so a 1 here does not mean that the set still
        // holds arrays.
        EXPECT_EQ(set.owns_memory, p ? 0 : 1);
        EXPECT_EQ(set.direction_count, 6);
        EXPECT_EQ(set.sample_rate, 48000);
        EXPECT_EQ(set.hrir_length, 8);
        EXPECT_EQ(set.cell_candidates, 2);
        EXPECT_EQ(set.head_radius, 0.0875);
        EXPECT_EQ(set.torso_radius, 0.23);
        EXPECT_EQ(set.neck_gap, 0.05);
        EXPECT_EQ(set.shadow_alpha_min, 0.1);
        EXPECT_EQ(set.shadow_theta_min, 2.617993877991494);
        EXPECT_EQ(set.torso_reflection_weight, 0.3);
        // A second release finds no magic and changes nothing.
        EXPECT_EQ(_luengine_cleanup_hrtf(&set), HRTF_DATA_NONINIT);
        // A released set loads again.
        ASSERT_EQ(_luengine_prepare_hrtf(image.data(), static_cast<int32_t>(image.size()), 48000, 0,
                                         &set, p),
                  0);
        EXPECT_EQ(_luengine_cleanup_hrtf(&set), 0);
    }
    EXPECT_EQ(_luengine_cleanup_hrtf(nullptr), NULL_ARGUMENT);
}

TEST(HrtfDataSet, ReleaseOfASetThatIsNotReadyTouchesNothing)
{
    hrtf_data set{};
    double table[4] = {1, 2, 3, 4};
    set.owns_memory = 1;
    // The table lives on the stack and owns_memory is 1, so only the missing magic keeps release
    // from freeing it. The magic must therefore be tested before the flag.
    set.elevations = table;  // would be a bad free if released
    set.direction_count = 4;
    EXPECT_EQ(_luengine_cleanup_hrtf(&set), HRTF_DATA_NONINIT);
    EXPECT_EQ(set.elevations, table);
}

}  // namespace
