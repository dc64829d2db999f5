// The reset runs on a real worker thread; this program also runs under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "host/lu_source.h"
#include "tests/support/host_objects.h"
#include "tests/support/host_oracle.h"
#include "vellamore3d/engine.h"

namespace {

using vm3d_test::HostObjects;

// Frames per block. Buffers are interleaved stereo, so a block is 2 * kBlock = 512 floats, the
// count passed to ProcessSoundBuffer.
constexpr int32_t kBlock = 256;

// Repeatable noise from a linear congruential generator whose unsigned arithmetic wraps by
// definition. The same seed gives the same block, which lets tests build the input again after the
// source has overwritten it.
std::vector<float> noise_block(uint32_t seed)
{
    std::vector<float> buffer(2 * kBlock);
    for (int32_t i = 0; i < kBlock; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly, and the result lies in [-1, 1).
        // Seed 0 steps to 1013904223; shifted that is 3960563, and (3960563 - 8388608) / 8388608
        // is about -0.528.
        buffer[2 * i] = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / (1 << 23);
        buffer[2 * i + 1] = 0.0f;
    }
    return buffer;
}

// The engine's x is source_x less the frame origin's 1, so 2.0 lands at 1.0 in the room. Mind the
// order of the last two arguments: seconds comes before order in the call, the other way round in
// this helper.
void reset_to(luSource& source, double source_x, double room_x, uint32_t order = 3,
              double seconds = 0.05)
{
    // Frame origin (1, 0, 1); listener at (1, 0, 1.5); source at (source_x, 0.5, 2.5).
    source.ResetSoundSource(1, 0, 1, source_x, 0.5, 2.5, 1, 0, 1.5, room_x, 3.0, 4.0, 0.3, 0.4, 0.5,
                            0.6, 0.7, 0.8, seconds, order);
}

TEST(SourceReset, SwapsInTheNewRoomThenMutesOneBlock)
{
    HostObjects host;
    auto source = host.source(false);
    // Gives the old pair some history, so that sound carried across the swap would show in the
    // comparison with a fresh work area.
    for (uint32_t k = 0; k < 3; ++k) {
        std::vector<float> block = noise_block(k);
        source->ProcessSoundBuffer(block.data(), 2 * kBlock);
    }
    // The request carries no orientation, and the expected settings are not given this angle, so
    // it must not survive the reset.
    source->_params.geometry.listener_orientation[0] = 0.4;  // a pose from before
    host.fresh_log();
    reset_to(*source, 2.0, 6.0);
    ASSERT_EQ(source->_last_error, 0);
    // The new pair is prepared and set up before the old one is cleaned up, so a failure in the
    // first steps can leave the live pair alone. The worker's exit precedes the last line: the
    // call waits for its thread, and the fields can be read right after it.
    const std::vector<std::string> expected_log = {
        "luSource - ResetSoundSource enter",
        "luSource - ResetSoundSource callback thread entered.",
        "luSource - ResetSoundSource callback thread _luengine_prepare_work_area",
        "luSource - ResetSoundSource callback thread _luengine_setup_source",
        "luSource - ResetSoundSource callback thread balanced returned to the universe",
        "luSource - ResetSoundSource callback thread _luengine_cleanup_work_area",
        "luSource - ResetSoundSource callback thread exit",
        "luSource - ResetSoundSource exit",
    };
    EXPECT_EQ(host.fresh_log(), expected_log);

    // The new settings: the table's room values, the request's room and pose.
    vm3d_test::HostSourceArgs args = {{6.0, 3.0, 4.0},
                                      {0.3, 0.4, 0.5, 0.6, 0.7, 0.8},
                                      0.5,
                                      50.0,
                                      0.05,
                                      3,
                                      kBlock,
                                      48000,
                                      1.0,
                                      false,
                                      false};
    source_params expected = vm3d_test::expected_host_params(args);
    // World (2, 0.5, 2.5) less the origin (1, 0, 1) is (1, 0.5, 1.5); the engine frame takes x,
    // -z, -y, which gives (1, -1.5, -0.5).
    const double source_position[3] = {1.0, -1.5, -0.5};
    // The listener is (0, 0, 0.5) from the origin, so (0, -0.5, 0) in the engine frame, plus the
    // fixed listener offset.
    const double listener_position[3] = {0.011782948, -0.5 - 0.028654623, 0.004721574};
    for (int axis = 0; axis < 3; ++axis) {
        expected.geometry.source_position[axis] = source_position[axis];
        expected.geometry.listener_position[axis] = listener_position[axis];
    }
    const char* field = "";
    EXPECT_TRUE(vm3d_test::same_params(source->_params, expected, &field)) << field;
    EXPECT_EQ(std::memcmp(&source->_reset.params, &source->_params, sizeof(source_params)), 0);

    // Silence once, then the new pair from an empty history, as the engine
    // renders it directly with these settings and the source's seed.
    std::vector<float> block = noise_block(7);
    source->ProcessSoundBuffer(block.data(), 2 * kBlock);
    EXPECT_EQ(block, std::vector<float>(2 * kBlock, 0.0f));

    source_params params = expected;
    work_area work;
    std::memset(&work, 0, sizeof(work));
    ASSERT_EQ(_luengine_prepare_work_area(&params, &work, &host.listener->_hrtf, nullptr), 0);
    // Goes in before the setup call, so that setup and rendering both work with the source's seed.
    work.random_seed = source->_work.random_seed;
    ASSERT_EQ(_luengine_setup_source(&params, &work, &host.listener->_hrtf), 0);
    // The reference never receives block 7. The outputs agree only if the source kept its muted
    // input out of the new pair's history too.
    for (uint32_t k = 8; k < 12; ++k) {
        std::vector<float> buffer = noise_block(k);
        std::vector<float> mono(kBlock), left(kBlock), right(kBlock);
        // Copied first, because ProcessSoundBuffer renders in place and overwrites the input.
        for (int32_t i = 0; i < kBlock; ++i)
            mono[i] = buffer[2 * i];
        source->ProcessSoundBuffer(buffer.data(), 2 * kBlock);
        ASSERT_EQ(_luengine_submit_idata(&params, &work, mono.data()), 0);
        ASSERT_EQ(_luengine_produce_support(&params, &work), 0);
        ASSERT_EQ(_luengine_produce_odata(&params, &work, &host.listener->_hrtf, nullptr,
                                          left.data(), right.data()),
                  0);
        for (int32_t i = 0; i < kBlock; ++i) {
            // The engine's output is compared at twice its level because the source applies its
            // volume, 2.0 for a room source.
            ASSERT_NEAR(buffer[2 * i], 2.0f * left[i], 1e-5f) << k << " " << i;
            ASSERT_NEAR(buffer[2 * i + 1], 2.0f * right[i], 1e-5f) << k << " " << i;
        }
    }
    EXPECT_EQ(_luengine_cleanup_work_area(&params, &work), 0);
    EXPECT_EQ(source->_last_error, 0);
}

TEST(SourceReset, FailedRequestsKeepTheLivePair)
{
    HostObjects host;
    struct Case {
        double source_x;  // world x of the new source position
        double room_x;
        uint32_t order;
        double seconds;
        int32_t code;
        const char* failed_line;
    };
    // In the first case x = 9 - 1 = 8 lies beyond the 6.0 room. The others keep a valid position
    // and spoil one setting each: an order of 0, then a time that is not a number.
    const Case cases[] = {
        {9.0, 6.0, 3, 0.05, SOURCE_OUT_OF_RANGE,
         "luSource - ResetSoundSource callback thread _luengine_prepare_work_area-16649"},
        {2.0, 6.0, 0, 0.05, INVALID_PARAMETER,
         "luSource - ResetSoundSource callback thread _luengine_prepare_work_area-16641"},
        {2.0, 6.0, 3, std::nan(""), INVALID_PARAMETER,
         "luSource - ResetSoundSource callback thread _luengine_prepare_work_area-16641"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto source = host.source(false);
        const source_params live = source->_params;
        // A bytewise snapshot for comparison, not a second owner of the work area's memory, so it
        // is never cleaned up.
        const work_area live_work = source->_work;
        host.fresh_log();
        reset_to(*source, c.source_x, c.room_x, c.order, c.seconds);
        EXPECT_EQ(source->_last_error, c.code);
        // Nothing was swapped in, so there is no change of room to cover with silence.
        EXPECT_EQ(source->_mute_next_block, 0);
        EXPECT_EQ(std::memcmp(&live, &source->_params, sizeof(live)), 0);
        EXPECT_EQ(std::memcmp(&live_work, &source->_work, sizeof(live_work)), 0);
        // The request's block holds no live-looking pair.
        EXPECT_EQ(source->_reset.work.magic, 0u);
        const std::vector<std::string> log = host.fresh_log();
        // Guards the index below. log[3] is where a successful run has its setup line; here it is
        // the prepare line with the code appended.
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(log[3], c.failed_line);
        EXPECT_EQ(log.back(), "luSource - ResetSoundSource exit");
        std::vector<float> block = noise_block(1);
        source->ProcessSoundBuffer(block.data(), 2 * kBlock);
        // The old pair must still render: silence would mean a mute or a lost work area.
        EXPECT_NE(block, std::vector<float>(2 * kBlock, 0.0f));
    }
}

TEST(SourceReset, OrderLimitAndRepeatsAndAnOldPairOutsideItsRoom)
{
    HostObjects host;
    auto source = host.source(false);
    reset_to(*source, 2.0, 6.0, 100, 0.01);
    EXPECT_EQ(source->_last_error, 0);
    // The request asked for 100; the order is capped without an error.
    EXPECT_EQ(source->_params.support_order_limit, 48);
    // The same request twice: both swap in a pair of equal settings.
    reset_to(*source, 2.0, 6.0);
    const source_params first = source->_params;
    reset_to(*source, 2.0, 6.0);
    EXPECT_EQ(source->_last_error, 0);
    EXPECT_EQ(std::memcmp(&first, &source->_params, sizeof(first)), 0);
    // Three resets without a block between them still ask for one muted block: this is a flag, not
    // a count.
    EXPECT_EQ(source->_mute_next_block, 1);
    // The live pair's source has left its room: the old pair's cleanup fails,
    // the new pair is live and the next block not muted; the old pair is
    // released all the same (LeakSanitizer watches this).
    source->_mute_next_block = 0;
    source->_params.geometry.source_position[0] = 100.0;
    reset_to(*source, 2.0, 6.0);
    // An error here does not mean that the request was refused. The failure came from cleaning up
    // the old pair, and the position below, 2 - 1 = 1, is already the new one.
    EXPECT_EQ(source->_last_error, SOURCE_OUT_OF_RANGE);
    EXPECT_EQ(source->_mute_next_block, 0);
    EXPECT_EQ(source->_params.geometry.source_position[0], 1.0);
}

// Engine types that start sources through StartSource: a reset before the
// start sets the room the source then starts in, with or without a caller
// block.
TEST(SourceReset, BeforeTheStartTheSourceStartsInTheNewRoom)
{
    HostObjects host;
    for (uint32_t type : {0u, 1u, 2u, 5u}) {
        for (bool pooled : {false, true}) {
            SCOPED_TRACE(testing::Message() << "engine type " << type << (pooled ? ", pool" : ""));
            auto source = host.source(false, kBlock, type);
            reset_to(*source, 2.0, 6.0);
            EXPECT_EQ(source->_last_error, 0);
            EXPECT_EQ(source->_params.geometry.room_size[0], 6.0);
            // Asked after the reset, so the size is for the settings the source will start with.
            std::vector<uint8_t> pool(pooled ? source->QuerySourceAvailMem() : 0);
            // With null the source allocates and owns its memory; with a pool the caller keeps
            // ownership, which owns_memory records as 0.
            source->StartSource(pooled ? pool.data() : nullptr);
            EXPECT_EQ(source->_last_error, 0);
            EXPECT_EQ(source->_work.magic, WORK_AREA_MAGIC);
            EXPECT_EQ(source->_work.owns_memory, pooled ? 0 : 1);
            // Checked again because the start must not fall back to the room given at creation.
            EXPECT_EQ(source->_params.geometry.room_size[0], 6.0);
            // The reset's muted block, then rendered ones.
            std::vector<float> block = noise_block(7);
            source->ProcessSoundBuffer(block.data(), 2 * kBlock);
            EXPECT_EQ(block, std::vector<float>(2 * kBlock, 0.0f));
            // One block that differs from its own input is enough; a source that never rendered
            // would leave all four as they were.
            bool rendered = false;
            for (uint32_t k = 0; k < 4; ++k) {
                block = noise_block(8 + k);
                source->ProcessSoundBuffer(block.data(), 2 * kBlock);
                rendered = rendered || block != noise_block(8 + k);
            }
            EXPECT_TRUE(rendered);
            EXPECT_EQ(source->_last_error, 0);
            // The pool is declared after the source, so at the end of the scope it would be
            // destroyed first, while the source still used it.
            source.reset();  // before the caller's block goes
        }
    }
}

TEST(SourceReset, FastSourcesRefuseIt)
{
    HostObjects host;
    auto fast = host.source(true);
    const source_params live = fast->_params;
    const work_area live_work = fast->_work;
    reset_to(*fast, 2.0, 6.0);
    EXPECT_EQ(fast->_last_error, INVALID_PARAMETER);
    // The refusal has to come before any change: settings and work area stay the same byte for
    // byte, and the block below still renders.
    EXPECT_EQ(std::memcmp(&live, &fast->_params, sizeof(live)), 0);
    EXPECT_EQ(std::memcmp(&live_work, &fast->_work, sizeof(live_work)), 0);
    std::vector<float> block = noise_block(3);
    fast->ProcessSoundBuffer(block.data(), 2 * kBlock);
    EXPECT_EQ(fast->_last_error, INVALID_PARAMETER);  // only the refusal stays stored
    EXPECT_NE(block, noise_block(3));
}

TEST(SourceReset, WorkersPlanWhileTheControlThreadPreparesOtherSources)
{
    HostObjects host;
    auto a = host.source(false);
    auto b = host.source(false);
    // The thread touches only a, this one only b and the extra sources. What they have in common
    // is the host objects and whatever the engine shares between sources.
    std::thread resets([&] {
        for (int k = 0; k < 4; ++k)
            reset_to(*a, 1.5 + 0.1 * k, 6.0);
    });
    for (int k = 0; k < 4; ++k) {
        reset_to(*b, 2.5 - 0.1 * k, 6.0);
        // Room and fast sources alternate, fast for odd k. Each is destroyed at the end of its
        // pass, so releases overlap with the resets as well.
        auto extra = host.source(k % 2 == 1);
        // EXPECT rather than ASSERT: leaving the test early would destroy a joinable thread, which
        // ends the program.
        EXPECT_EQ(extra->_last_error, 0);
    }
    // Must precede the reads of a, which until then belongs to the other thread.
    resets.join();
    EXPECT_EQ(a->_last_error, 0);
    EXPECT_EQ(b->_last_error, 0);
}

}  // namespace
