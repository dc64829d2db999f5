/*
 * Tests luSource directly on the engine: how constructor arguments become engine parameters, when
 * a source prepares itself, how blocks are processed and what destruction gives back. HostObjects
 * supplies a listener with its data set and a logger, and makes sources by kind, block length and
 * engine type. A source made with type 0 stays unstarted until StartSource, while the default ones
 * are ready after construction. Fast sources over one data set share a cache in a static, counted
 * map; that map, the name counter and the destruction hook are common to the process, so tests
 * that touch them restore or reset them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "host/lu_source.h"
#include "tests/support/host_objects.h"
#include "tests/support/host_oracle.h"
#include "vellamore3d/engine.h"

namespace {

using vm3d_test::HostObjects;

TEST(SourceSettings, ResponseLengthInWholeBlocks)
{
    struct Case {
        uint32_t block;
        double seconds;
        int32_t length;
    };
    // With t = seconds x 48000 the length is B x (t / B + 1) in whole numbers: 1.0 s at 1024 gives
    // 48000 / 1024 = 46, plus 1, times 1024 = 48128. An exact multiple gets an extra block too:
    // 24000 / 1000 = 24 becomes 25 blocks, or 25000. The last row has t = 2147483640, which fits
    // 32 bits, but 2097152 blocks of 1024 are 2147483648, one past the largest value.
    const Case cases[] = {
        {1024, 1.0, 48128},
        {1024, 0.5, 24576},
        {1024, 0.0, 1024},
        {1000, 0.5, 25000},
        {256, 0.05, 2560},
        // Not representable: 0, which validation refuses.
        {256, std::numeric_limits<double>::infinity(), 0},
        {256, std::numeric_limits<double>::quiet_NaN(), 0},
        {256, 1e6, 0},
        {1024, 44739.2425, 0},  // t fits, B x (t / B + 1) does not
    };
    HostObjects host;
    for (const Case& c : cases) {
        // Type 0 leaves the source unstarted, so lengths the engine would refuse can still be read
        // from the parameters.
        auto source = host.source(false, c.block, 0, c.seconds);
        EXPECT_EQ(source->_params.response_length, c.length) << c.block << " " << c.seconds;
    }
}

TEST(SourceSettings, TableOfRoomAndFastSettings)
{
    HostObjects host;
    struct Case {
        bool fast;
        bool overlap;
        int32_t order;
        double scale;
    };
    const Case cases[] = {{false, false, 3, 1.0},
                          {false, true, 100, 0.01},
                          {true, true, 5, 2.0},
                          {false, false, -4, 1.0}};
    for (const Case& c : cases) {
        // The six values from 0.5 to 0.75 all differ, so two of them passed in the wrong order
        // would not go unnoticed.
        luSource source(5.0, 3.0, 6.0, 0.5, 0.55, 0.6, 0.65, 0.7, 0.75, 0.5, 50.0, 0.05, c.order,
                        host.listener.get(), host.logger.get(), 256, c.scale, 0, c.fast, c.overlap);
        vm3d_test::HostSourceArgs args = {{5.0, 3.0, 6.0},
                                          {0.5, 0.55, 0.6, 0.65, 0.7, 0.75},
                                          0.5,
                                          50.0,
                                          0.05,
                                          c.order,
                                          256,
                                          48000,
                                          c.scale,
                                          c.fast,
                                          c.overlap};
        const char* field = "";
        EXPECT_TRUE(
            vm3d_test::same_params(source._params, vm3d_test::expected_host_params(args), &field))
            << field << " (case " << &c - cases << ")";
        EXPECT_EQ(source._volume, 2.0f);
        // The distances stay as passed whatever the scale: 0.5 and 50 hold for 0.01 as well as for
        // 2.0.
        EXPECT_EQ(source._min_distance, 0.5f);
        EXPECT_EQ(source._max_distance, 50.0f);
    }
    // An order below 1 reaches the engine unchanged and fails its validation.
    auto bad = host.source(false, 256, 0, 0.05, 0);
    bad->StartSource(nullptr);
    EXPECT_EQ(bad->_last_error, INVALID_PARAMETER);
}

TEST(Source, UnusableBlockLengthPreparesNothing)
{
    HostObjects host;
    // For these lengths the error is stored at construction with both engine types, and a later
    // start doesn't get past it: no buffers are set and the work area keeps a magic of 0.
    for (uint32_t block : {0u, 255u}) {
        for (uint32_t type : {4u, 0u}) {
            auto source = host.source(false, block, type);
            EXPECT_EQ(source->_last_error, INVALID_PARAMETER);
            source->StartSource(nullptr);
            EXPECT_EQ(source->_last_error, INVALID_PARAMETER);
            EXPECT_EQ(source->_input, nullptr);
            EXPECT_EQ(source->_work.magic, 0u);
        }
    }
}

// The cache belongs to a data set, is found by its address and counts the prepared fast sources
// that use it. The first such source creates it and the last one releases it, so the count has to
// be right whichever of them goes first.
TEST(Source, SharedCacheIsCountedAcrossCreationAndDestructionOrders)
{
    HostObjects host;
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
    for (const auto& order : orders) {
        std::vector<std::unique_ptr<luSource>> fast;
        for (int i = 0; i < 3; ++i) {
            fast.push_back(host.source(true));
            ASSERT_EQ(fast.back()->_last_error, 0);
            EXPECT_EQ(luSource::SharedHashRefs(&host.listener->_hrtf), i + 1);
        }
        auto room = host.source(false);  // room sources take no reference
        // A fast source that never started, and one whose preparation failed,
        // hold none: destroying them returns none.
        auto idle = host.source(true, 256, 0);
        auto failed = host.source(true, 192);  // HRIR 256 is no multiple of 192
        EXPECT_EQ(failed->_last_error, INVALID_BLOCK_SIZE);
        EXPECT_EQ(luSource::SharedHashRefs(&host.listener->_hrtf), 3);
        idle.reset();
        failed.reset();
        room.reset();
        EXPECT_EQ(luSource::SharedHashRefs(&host.listener->_hrtf), 3);
        EXPECT_EQ(luSource::_shared_hashes.at(&host.listener->_hrtf).hash.magic, HRTF_HASH_MAGIC);
        for (size_t k = 0; k < order.size(); ++k) {
            fast[order[k]].reset();
            // After the k-th removal, counted from 0, 2 - k sources remain: 2, 1, 0.
            // SharedHashRefs answers 0 once the entry is gone.
            EXPECT_EQ(luSource::SharedHashRefs(&host.listener->_hrtf), static_cast<int32_t>(2 - k));
        }
        EXPECT_TRUE(luSource::_shared_hashes.empty());  // released with the last
    }
}

TEST(Source, BlocksOfAnotherLengthOrWithoutBuffersPassUntouched)
{
    HostObjects host;
    auto source = host.source(false);
    ASSERT_EQ(source->_last_error, 0);
    const int32_t b = 256;
    // The count covers both channels, so for a block of 256 only 512 is accepted; 256 itself is
    // refused, as are 511 and 514.
    for (int32_t count : {0, 2 * b - 1, 2 * b + 2, b, -2}) {
        // Twice the accepted size, so the largest count tried stays within the buffer and a write
        // past the block would be seen.
        std::vector<float> buffer(4 * b, 0.25f);
        // Cleared in each round, so that every count has to store its own error.
        source->_last_error = 0;
        source->ProcessSoundBuffer(buffer.data(), count);
        EXPECT_EQ(buffer, std::vector<float>(4 * b, 0.25f)) << count;
        EXPECT_EQ(source->_last_error, INVALID_PARAMETER) << count;
    }
    auto unstarted = host.source(false, 256, 0);
    std::vector<float> buffer(2 * b, 0.25f);
    // Here the count is right and the missing start is what stops the block, with a code of its
    // own.
    unstarted->ProcessSoundBuffer(buffer.data(), 2 * b);
    EXPECT_EQ(buffer, std::vector<float>(2 * b, 0.25f));
    EXPECT_EQ(unstarted->_last_error, WORK_AREA_NONINIT);
}

TEST(Source, MutedBlockIsSilenceAndReachesNoEngineCall)
{
    HostObjects host;
    auto source = host.source(false);
    const int32_t b = 256;
    std::vector<float> buffer(2 * b, 0.25f);
    // The flag holds for one block: the call that writes the silence also clears it, and the same
    // input is rendered by the next call.
    source->_mute_next_block = 1;
    source->ProcessSoundBuffer(buffer.data(), 2 * b);
    EXPECT_EQ(buffer, std::vector<float>(2 * b, 0.0f));
    EXPECT_EQ(source->_mute_next_block, 0);
    buffer.assign(2 * b, 0.25f);
    source->ProcessSoundBuffer(buffer.data(), 2 * b);
    EXPECT_EQ(source->_last_error, 0);
    EXPECT_NE(buffer, std::vector<float>(2 * b, 0.25f));
}

TEST(Source, NamesCountFromZeroAfterEveryDestruction)
{
    HostObjects host;
    // The counter is static and may have been moved by earlier tests, so it is set before any name
    // is expected.
    luSource::_next_process_id = 0;
    auto a = host.source(false);
    auto b = host.source(false);
    EXPECT_EQ(a->_name, "ProcessID_0");
    EXPECT_EQ(b->_name, "ProcessID_1");
    b.reset();
    // Destroying b has put the counter back to 0, so c gets the name that a still bears. A name
    // therefore doesn't identify a source among those alive.
    auto c = host.source(false);
    EXPECT_EQ(c->_name, "ProcessID_0");
    auto unstarted = host.source(false, 256, 0);
    // The name is given when a source is prepared, not when it is constructed.
    EXPECT_EQ(unstarted->_name, "");
}

TEST(Source, CallerBlockHoldsTheBuffersThenTheWorkArea)
{
    HostObjects host(0);
    auto source = host.source(false, 512, 0);
    // The engine is asked directly, with a copy of the parameters, for its own share of the
    // memory.
    source_params params = source->_params;
    uint32_t engine_size = 0;
    ASSERT_EQ(_luengine_query_work_area_mempool_size(&params, &host.listener->_hrtf, &engine_size),
              0);
    // The buffers and the engine state, and room to start them on the first
    // 64-byte boundary of the block, wherever it begins.
    const uint64_t bytes = source->QuerySourceAvailMem();
    // The buffers take 8192 bytes, or 2048 floats: 2 x 512 for the interleaved input and 512 for
    // each output. Up to 63 bytes are lost in reaching a 64-byte boundary.
    EXPECT_EQ(bytes, engine_size + 8192u + 63u);
    // One byte more than asked, so that the block can begin at an odd address, and a fill of 0xa5
    // that shows which bytes were written.
    std::vector<uint8_t> pool(bytes + 1, 0xa5);
    uint8_t* block = pool.data() + 1;
    // Rounds up to a multiple of 64: an address of 0x1001 becomes 0x1040, and one already on a
    // boundary stays.
    uint8_t* const start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + 63) &
                                                      ~static_cast<uintptr_t>(63));
    source->StartSource(block);
    ASSERT_EQ(source->_last_error, 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(source->_input), start);
    // The pointers are to float, so 1024 and 1536 count samples; the engine's pool follows at 8192
    // bytes, right after the right output.
    EXPECT_EQ(source->_output_left, source->_input + 1024);
    EXPECT_EQ(source->_output_right, source->_input + 1536);
    EXPECT_EQ(source->_pool, start + 8192);
    EXPECT_EQ(source->_work.owns_memory, 0);
    for (uint8_t* p = block; p < start; ++p)
        ASSERT_EQ(*p, 0xa5) << "before the boundary, at " << (p - block);
    for (size_t i = 0; i < 8192; ++i)
        ASSERT_EQ(start[i], 0) << i;
    // Started once: a second start is refused and changes nothing.
    float* input = source->_input;
    // Passing null this time would ask for memory of the source's own, so an unchanged _input
    // shows that the refusal comes before any allocation.
    source->StartSource(nullptr);
    EXPECT_EQ(source->_last_error, ILLEGAL_UPDATE);
    EXPECT_EQ(source->_input, input);
    source.reset();  // the caller's block is left to the caller
    EXPECT_EQ(pool.size(), bytes + 1);
}

TEST(Source, DestroyingASourceOutsideItsRoomLogsTheFailureAndReleasesAll)
{
    HostObjects host;
    for (bool fast : {false, true}) {
        // With this reference held, the count shows whether the other source gave back exactly its
        // own: it must be 1 afterwards for a room source, which took none, and for a fast one,
        // which took the second.
        auto keeper = host.source(true);  // holds the cache across the test
        auto source = host.source(fast);
        ASSERT_EQ(source->_last_error, 0);
        // Far outside the room (or a pose that is not a number for the fast box).
        source->_params.geometry.source_position[0] =
            fast ? std::numeric_limits<double>::quiet_NaN() : 100.0;
        // Copied now, since the name is needed after the source is gone.
        const std::string name = source->_name;
        host.fresh_log();
        source.reset();
        const std::vector<std::string> expected = {
            "luSource dtor on: " + name,
            std::string("luSource: dtor _luengine_cleanup_work_area failure: ") +
                (fast ? "-16663" : "-16649")};
        EXPECT_EQ(host.fresh_log(), expected);
        // The engine's cleanup has failed, yet the reference is returned; otherwise the cache
        // would outlive its last source.
        EXPECT_EQ(luSource::SharedHashRefs(&host.listener->_hrtf), 1);
        keeper.reset();
        EXPECT_EQ(luSource::SharedHashRefs(&host.listener->_hrtf), 0);
    }
}

TEST(Source, ProcessingLogsNothingOnSuccessAndStoresLaterFailures)
{
    HostObjects host;
    auto source = host.source(false);
    const int32_t b = 256;
    std::vector<float> buffer(2 * b, 0.1f);
    host.fresh_log();
    // The log is expected to stay empty, since this runs for every block of sound and a message
    // would mean a file access each time.
    source->ProcessSoundBuffer(buffer.data(), 2 * b);
    EXPECT_TRUE(host.fresh_log().empty());
    // Outside its room the input step fails: logged, not stored, the input passes.
    source->_params.geometry.source_position[0] = 100.0;
    buffer.assign(2 * b, 0.1f);
    source->ProcessSoundBuffer(buffer.data(), 2 * b);
    EXPECT_EQ(buffer, std::vector<float>(2 * b, 0.1f));
    // A host that only asks for the last error doesn't learn of this failure; the log is the one
    // place it shows.
    EXPECT_EQ(source->_last_error, 0);
    EXPECT_EQ(host.fresh_log(),
              std::vector<std::string>{"luSource: ProcessSoundBuffer setting up so no sound!"});
    // Back to a position where the engine's cleanup works, so that the destructor at the end of
    // the test doesn't fail as it does for 100.0 above.
    source->_params.geometry.source_position[0] = 0.75;
    // Shutting down: the block stops at the first check.
    source->_shutting_down = 1;
    source->ProcessSoundBuffer(buffer.data(), 2 * b);
    EXPECT_EQ(host.fresh_log(),
              (std::vector<std::string>{"luSource::ShuttingDown!", "ProcessSoundBuffer exiting."}));
    source->_shutting_down = 0;
}

}  // namespace

namespace {

// Global, because the hook below is a lambda without captures and can't reach the test's local
// variables.
std::vector<luSource*> g_destroyed;

// The hook is static and so applies to every source in the process. It is called with the source
// still intact, before _shutting_down is set.
TEST(Source, DestructionHookSeesTheSourceBeforeItIsReleased)
{
    HostObjects host;
    auto source = host.source(false);
    // Kept for comparison only; after the reset it no longer points to a living source.
    luSource* address = source.get();
    luSource::_on_destroy = [](luSource* s) {
        g_destroyed.push_back(s);
        EXPECT_FALSE(s->_shutting_down);  // called first, before anything is released
    };
    source.reset();
    // Taken out again, or sources destroyed by later tests would be recorded here too.
    luSource::_on_destroy = nullptr;
    EXPECT_EQ(g_destroyed, std::vector<luSource*>{address});
}

}  // namespace
