/*
 * Checks the life of a work area in room mode and in fast mode: the size query, preparation in a
 * caller's block or in the engine's own memory, reset and cleanup. A prepared record is turned
 * into a list of regions (name, address, bytes), and the same lists serve the layout walk, the
 * alignment check and the check that cleanup cleared every pointer. The order of a list is
 * therefore part of the test: it must be the order in which the block is carved. The refusal tests
 * copy the record first and compare it byte by byte afterwards, so that a refused call is seen to
 * change nothing in it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/render/work_area_frames.h"
#include "platform/aligned_memory.h"
#include "platform/wall_clock.h"
#include "tests/support/test_hrtf_set.h"
#include "tests/support/test_params.h"
#include "vellamore3d/engine.h"

namespace {

using vm3d_test::default_fast_params;
using vm3d_test::default_room_params;
using vm3d_test::regular_set;
using vm3d_test::TestHrtfSet;

// Only the HRIR length varies between the data sets of these tests; together with the block length
// it decides the number of partitions in fast mode and whether a block length is accepted at all.
TestHrtfSet make_set(int hrir_length)
{
    return TestHrtfSet(regular_set(90.0, 90.0, hrir_length, 48000, 3));
}

// A zeroed record has magic 0 and so counts as unprepared: reset and cleanup answer
// WORK_AREA_NONINIT on it.
work_area blank_work_area()
{
    work_area w;
    std::memset(&w, 0, sizeof(w));
    return w;
}

// --------------------------------------------------------------- sizes

TEST(WorkAreaSize, FastModeFigures)
{
    struct Case {
        int block;
        int hrir_length;
        int32_t code;
        uint32_t size;
    };
    // The first figure is the sum of the fast regions for B = 128 and two partitions, with
    // 2048-byte frames: 1024 for the previous block, 16 for the table, 4096 for two spectra, 10240
    // for five frames, 512 for the input and 4096 for one alignment step, together 19984. The last
    // case fails because 200 is not a multiple of 128.
    const Case cases[] = {
        {128, 256, 0, 19984u},  // two partitions
        {512, 256, 0, 59400u},  // HRIR shorter than a block: one partition
        {128, 200, INVALID_BLOCK_SIZE, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "B " << c.block << " F " << c.hrir_length);
        TestHrtfSet set = make_set(c.hrir_length);
        source_params p = default_fast_params(c.block);
        // Starts at a value no case expects, so the 0 of the refused case proves that the query
        // wrote it.
        uint32_t size = 12345;
        EXPECT_EQ(_luengine_query_work_area_mempool_size(&p, set.get(), &size), c.code);
        EXPECT_EQ(size, c.size);
    }
}

TEST(WorkAreaSize, RoomModeFigure)
{
    // P is L / B: 48128 / 512 = 94.
    const uint32_t B = 512, L = 48128, F = 256, P = 94;
    // Buffer by buffer: fold window, output window, band basis, six block
    // buffers, input history, two responses, HRIR pair and scratch, band
    // filter, bitmap of 97^3 bits plus one byte, three snapshots of 21 f64,
    // ten frame pointers, ten frames, three pointer tables, 3P spectra and
    // three alignment steps.
    const uint32_t by_buffer = 4 * 2 * B + 4 * B + 4 * 96 * 48 + 6 * 4 * B + 4 * 2 * B + 2 * 4 * L +
                               3 * 4 * F + 4 * 96 + (912673 / 8 + 1) + 3 * 168 + 80 + 10 * 16 * B +
                               3 * 8 * P + 3 * P * 16 * B + 3 * 4096;
    // Pins the hand-made sum first, so that a slip in one of its terms is not taken for a fault of
    // the query. The spectra make up most of it: 3 * 94 * 8192 = 2310144 bytes.
    ASSERT_EQ(by_buffer, 2950717u);

    TestHrtfSet set = make_set(F);
    source_params p = default_room_params(B, L);
    // The bitmap term holds for this order alone: 97 is 2 * 48 + 1, so another default would
    // change the expected size.
    ASSERT_EQ(p.max_order, 48);
    uint32_t size = 0;
    EXPECT_EQ(_luengine_query_work_area_mempool_size(&p, set.get(), &size), 0);
    EXPECT_EQ(size, 2950717u);
}

TEST(WorkAreaSize, SizeBeyondThirtyTwoBitsIsRefused)
{
    // 48 B P alone is 4.7e9 bytes here.
    TestHrtfSet set = make_set(16);
    // P is 6000, and 48 * 16384 * 6000 = 4718592000 does not fit in 32 bits. A sum kept in 32 bits
    // would wrap to a plausible 423 million, so the query has to notice the overflow instead of
    // reporting the remainder.
    source_params p = default_room_params(16384, 16384 * 6000);
    uint32_t size = 99;
    EXPECT_EQ(_luengine_query_work_area_mempool_size(&p, set.get(), &size), MALLOC_FAILURE);
    EXPECT_EQ(size, 0u);
}

// -------------------------------------------------------------- layout

// One buffer of a prepared work area, in carving order. `group` marks the
// first buffer after an alignment step; `transformed` the buffers that an
// area obtaining its own memory takes on a 4096-byte boundary.
struct Region {
    // More than a label for messages: OwnAllocations compares neighbouring names to decide whether
    // two buffers may share one allocation, so the entries of a table must carry the same name.
    const char* name;
    const void* ptr;
    size_t bytes;
    bool group;
    bool transformed;
};

// Lists the buffers of fast mode in carving order. It is also called on a record that has been
// cleaned up, where the pointers are null.
std::vector<Region> fast_regions(const work_area& w)
{
    // A frame is 2B complex values of two floats each: 2 * 8 * b = 16 * b bytes.
    const size_t b = w.block_length, p2 = w.fast_partitions, frame = 16 * b;
    std::vector<Region> r = {
        {"fast_previous_block", w.fast_previous_block, 8 * b, false, false},
        {"fast_input_spectra table", w.fast_input_spectra, 8 * p2, false, false},
    };
    // After cleanup the table itself is null, and the loop must not read entries through it. The
    // first spectrum opens the single aligned group of this mode; all later buffers follow without
    // another step.
    for (size_t k = 0; w.fast_input_spectra && k < p2; ++k)
        r.push_back({"fast_input_spectra", w.fast_input_spectra[k], frame, k == 0, true});
    r.push_back({"fast_frame", w.fast_frame, frame, false, true});
    r.push_back({"fast_old_result", w.fast_old_result, frame, false, true});
    r.push_back({"fast_new_result", w.fast_new_result, frame, false, true});
    r.push_back({"fast_old_sum", w.fast_old_sum, frame, false, true});
    r.push_back({"fast_new_sum", w.fast_new_sum, frame, false, true});
    r.push_back({"fast_input", w.fast_input, 4 * b, false, false});
    return r;
}

// The HRIR length comes from the caller of this function; it sizes the HRIR pair and the filter
// scratch, 4 * f bytes each.
std::vector<Region> room_regions(const work_area& w, int hrir_length)
{
    const size_t b = w.block_length, l = w.response_length, f = hrir_length, p = w.partitions;
    const size_t frame = 16 * b;
    // The fixed sizes are 96 by 48 floats for the band basis (18432), 96 floats for the band
    // filter (384), 21 doubles for a geometry snapshot (168) and ten pointers for the frames table
    // (80).
    std::vector<Region> r = {
        {"fold_window", w.fold_window, 8 * b, false, false},
        {"output_window", w.output_window, 4 * b, false, false},
        {"band_basis", w.band_basis, 18432, false, false},
        {"pass1_left", w.pass1_left, 4 * b, false, false},
        {"pass1_right", w.pass1_right, 4 * b, false, false},
        {"pass2_left", w.pass2_left, 4 * b, false, false},
        {"pass2_right", w.pass2_right, 4 * b, false, false},
        {"support_left", w.support_left, 4 * b, false, false},
        {"support_right", w.support_right, 4 * b, false, false},
        {"input_history", w.input_history, 8 * b, false, false},
        {"response_left", w.response_left, 4 * l, false, false},
        {"response_right", w.response_right, 4 * l, false, false},
        {"hrir_left", w.hrir_left, 4 * f, false, false},
        {"hrir_right", w.hrir_right, 4 * f, false, false},
        {"filter_scratch", w.filter_scratch, 4 * f, false, false},
        {"band_filter", w.band_filter, 384, false, false},
        {"visited", w.visited, size_t(w.bitmap_bytes), false, false},
        {"previous_geometry", w.previous_geometry, 168, true, false},
        {"interpolated_geometry", w.interpolated_geometry, 168, false, false},
        {"current_geometry", w.current_geometry, 168, false, false},
        {"frames table", w.frames, 80, false, false},
    };
    // The ten frames form the second aligned group, after the snapshots. As with the spectra
    // below, a null table means a cleaned-up record and is skipped.
    for (size_t i = 0; w.frames && i < 10; ++i)
        r.push_back({"frame", w.frames[i], frame, i == 0, true});
    r.push_back({"input_spectra table", w.input_spectra, 8 * p, false, false});
    r.push_back({"input_spectra_shifted table", w.input_spectra_shifted, 8 * p, false, false});
    r.push_back({"support_spectra table", w.support_spectra, 8 * p, false, false});
    // The spectra of the three tables lie in one run, all of the first table before the second.
    // Only the very first one follows an alignment step, which makes three steps for the room
    // mode, the three the size figure counts.
    fftwf_complex** const tables[] = {w.input_spectra, w.input_spectra_shifted, w.support_spectra};
    for (int t = 0; t < 3; ++t)
        for (size_t k = 0; tables[t] && k < p; ++k)
            r.push_back({"spectrum", tables[t][k], frame, t == 0 && k == 0, true});
    return r;
}

// Walks the carving rules over the regions: back to back from the start of
// the block, each group on the next 4096 boundary strictly above the cursor.
void expect_carved(const std::vector<Region>& regions, const uint8_t* pool, uint32_t size)
{
    // The cursor holds the address where the next buffer must start. Comparing each pointer with
    // it finds gaps and overlaps as well as a wrong order.
    uintptr_t c = reinterpret_cast<uintptr_t>(pool);
    for (const Region& r : regions) {
        if (r.group) {
            // A cursor already on a boundary still moves on: 8192 becomes 12288, just as 8200
            // does. A step thus costs between 1 and 4096 bytes, which is why the query can reserve
            // 4096 for each.
            c = (c / 4096 + 1) * 4096;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(r.ptr) % 4096, 0u) << r.name;
        }
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r.ptr), c) << r.name;
        c += r.bytes;
    }
    // An upper bound and not an equality, since the alignment steps use up less than their reserve
    // for most starting addresses.
    EXPECT_LE(c, reinterpret_cast<uintptr_t>(pool) + size);
}

// Bytes before the first alignment step.
size_t bytes_before_first_group(const std::vector<Region>& regions)
{
    // With B = 16 and two partitions in fast mode this gives 128 + 16 = 144. The sum depends on
    // the sizes alone and not on where the block starts, so one preparation is enough to learn it.
    size_t n = 0;
    for (const Region& r : regions) {
        if (r.group)
            break;
        n += r.bytes;
    }
    return n;
}

// Compares bytes, so a negative zero would fail here, while all_equal below would accept it.
bool all_zero(const void* p, size_t bytes)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < bytes; ++i)
        if (b[i])
            return false;
    return true;
}

// The state the renderers expect after preparation.
void expect_fast_start_state(const work_area& w)
{
    // Covers the delay line, both results and the direction flag. The sum buffers, the frame and
    // the input buffer are not looked at, so nothing here promises that they are zero.
    const size_t b = w.block_length;
    EXPECT_TRUE(all_zero(w.fast_previous_block, 8 * b));
    for (int k = 0; k < w.fast_partitions; ++k)
        EXPECT_TRUE(all_zero(w.fast_input_spectra[k], 16 * b)) << "slot " << k;
    EXPECT_TRUE(all_zero(w.fast_old_result, 16 * b));
    EXPECT_TRUE(all_zero(w.fast_new_result, 16 * b));
    EXPECT_EQ(w.have_previous_direction, 0);
}

struct ModeCase {
    const char* name;
    bool room;
    int block;
    int hrir_length;
    int max_order;  // room mode
};

// With blocks of 16, an HRIR of 32 gives two partitions and one of 10 still gives one. The two
// room cases differ in the bitmap: 114085 bytes for order 48 and 16 for order 2, which also
// changes where the first alignment step falls.
const ModeCase kModes[] = {
    {"fast, two partitions", false, 16, 32, 1},
    {"fast, HRIR below a block", false, 16, 10, 1},
    {"room", true, 16, 24, 48},
    {"room, order bound 2", true, 16, 24, 2},
};

// Room mode gets a response of four blocks, hence four partitions. Both order limits are lowered
// with max_order, so that they never exceed it when the case asks for order 2. In fast mode the
// order of the case is not used.
source_params params_for(const ModeCase& m)
{
    if (!m.room)
        return default_fast_params(m.block);
    source_params p = default_room_params(m.block, 4 * m.block);
    p.max_order = m.max_order;
    p.early_order_limit = std::min(p.early_order_limit, m.max_order);
    p.support_order_limit = std::min(p.support_order_limit, m.max_order);
    return p;
}

// Reads sizes and pointers from the record at the time of the call, so the list has to be built
// anew after each preparation or cleanup.
std::vector<Region> regions_for(const ModeCase& m, const work_area& w)
{
    return m.room ? room_regions(w, m.hrir_length) : fast_regions(w);
}

// Prepares each mode at several starting addresses in one larger allocation and checks the layout,
// the bytes on both sides of the block and the state after cleanup.
TEST(WorkAreaPrepare, CarvedFromCallerBlock)
{
    for (const ModeCase& m : kModes) {
        SCOPED_TRACE(m.name);
        TestHrtfSet set = make_set(m.hrir_length);
        source_params p = params_for(m);
        uint32_t size = 0;
        ASSERT_EQ(_luengine_query_work_area_mempool_size(&p, set.get(), &size), 0);

        // Starts off a 4096 boundary (the block itself 8-byte aligned, as
        // malloc gives), and one learnt from a first preparation that puts
        // the first alignment step on an already aligned cursor where the
        // buffers before it allow that.
        const size_t guard = 512, span = 3 * 4096 + size + guard;
        // The base is itself on a 4096 boundary, so each offset below fixes the position within a
        // page. The largest offset used is 8192, so offset, size and guard together stay inside
        // the span.
        uint8_t* base = static_cast<uint8_t*>(platform_aligned_alloc(span, 4096));
        ASSERT_NE(base, nullptr);
        size_t head = 0;
        {
            work_area w = blank_work_area();
            ASSERT_EQ(_luengine_prepare_work_area(&p, &w, set.get(), base + 4096 + 24), 0);
            head = bytes_before_first_group(regions_for(m, w));
            ASSERT_EQ(_luengine_cleanup_work_area(&p, &w), 0);
        }
        // One start just after a boundary and one 8 bytes before the next, so that the padding of
        // the first step differs widely between them.
        std::vector<size_t> offsets = {4096 + 24, 4096 + 4088};
        // Puts the end of the leading buffers exactly on a boundary. With a head of 144 the offset
        // is 8048, the cursor reaches 8192 and the first group must start at 12288. The room case
        // of order 48 has an odd bitmap size, so an 8-byte aligned start can never get there and
        // is left out.
        if (head % 8 == 0)
            offsets.push_back(4096 + 4096 - head % 4096);
        for (size_t offset : offsets) {
            SCOPED_TRACE(testing::Message() << "start at 4096k + " << offset % 4096);
            // The pattern is not zero, so a zero found later was written by the preparation, and a
            // changed byte outside the block shows a write beyond its ends.
            std::memset(base, 0xA5, span);
            uint8_t* pool = base + offset;
            work_area w = blank_work_area();
            ASSERT_EQ(_luengine_prepare_work_area(&p, &w, set.get(), pool), 0);
            EXPECT_EQ(w.magic, WORK_AREA_MAGIC);
            EXPECT_EQ(w.owns_memory, 0);
            expect_carved(regions_for(m, w), pool, size);
            if (!m.room)
                expect_fast_start_state(w);
            ASSERT_EQ(reset_work_area(&p, &w), 0);  // writes the delay lines
            // Checked after both preparation and reset, so a stray write by either is caught. The
            // guard behind the block is compared in the same way.
            for (size_t i = 0; i < offset; ++i)
                ASSERT_EQ(base[i], 0xA5) << "written before the block at " << i;
            for (size_t i = 0; i < guard; ++i)
                ASSERT_EQ(pool[size + i], 0xA5) << "written past the size at " << i;

            // Nothing of the caller's block is freed (the sanitizer build
            // would report it); every pointer of the mode is cleared.
            ASSERT_EQ(_luengine_cleanup_work_area(&p, &w), 0);
            EXPECT_EQ(w.magic, 0u);
            // The list is rebuilt from the cleaned record. Its tables are null by now, so it holds
            // the fixed buffers and the tables but no single spectra or frames.
            for (const Region& r : regions_for(m, w))
                EXPECT_EQ(r.ptr, nullptr) << r.name;
            const fftwf_plan* plans = m.room ? w.room_plans : w.fast_plans;
            for (int i = 0; i < (m.room ? ROOM_PLAN_COUNT : FAST_PLAN_COUNT); ++i)
                EXPECT_EQ(plans[i], nullptr);
            // A second cleanup finds magic 0 and is refused, so nothing is released twice.
            EXPECT_EQ(_luengine_cleanup_work_area(&p, &w), WORK_AREA_NONINIT);
        }
        platform_aligned_free(base);
    }
}

TEST(WorkAreaPrepare, OwnAllocations)
{
    for (const ModeCase& m : kModes) {
        SCOPED_TRACE(m.name);
        TestHrtfSet set = make_set(m.hrir_length);
        source_params p = params_for(m);
        work_area w = blank_work_area();
        // The seed is expected to come from the wall clock in seconds. Reading the clock before
        // and after the call gives bounds that still hold when the second changes in between.
        const uint32_t clock_before = static_cast<uint32_t>(platform_wall_clock_seconds());
        ASSERT_EQ(_luengine_prepare_work_area(&p, &w, set.get(), nullptr), 0);
        const uint32_t clock_after = static_cast<uint32_t>(platform_wall_clock_seconds());
        EXPECT_EQ(w.magic, WORK_AREA_MAGIC);
        EXPECT_EQ(w.owns_memory, 1);
        EXPECT_EQ(w.block_length, m.block);
        EXPECT_EQ(w.response_length, p.response_length);
        // Counted from the response length in both modes; the partitions that fast mode works with
        // are in fast_partitions and follow from the HRIR length.
        EXPECT_EQ(w.partitions, p.response_length / m.block);
        EXPECT_EQ(w.room_mode, m.room ? 1 : 0);
        EXPECT_EQ(w.max_order, p.max_order);
        EXPECT_GE(w.random_seed, clock_before);
        EXPECT_LE(w.random_seed, clock_after);
        if (m.room) {
            EXPECT_EQ(w.bitmap_bytes, m.max_order == 48 ? 114085 : 16);  // 97^3 or 5^3 bits
            EXPECT_EQ(w.have_previous_geometry, 0);
            EXPECT_TRUE(all_zero(w.input_history, 8 * size_t(m.block)));
            EXPECT_EQ(w.tree_root, nullptr);
            EXPECT_EQ(w.vsrc_list, nullptr);
            for (int i = 0; i < ROOM_PLAN_COUNT; ++i)
                EXPECT_NE(w.room_plans[i], nullptr);
        } else {
            EXPECT_EQ(w.fast_partitions, std::max(1, m.hrir_length / m.block));
            expect_fast_start_state(w);
            for (int i = 0; i < FAST_PLAN_COUNT; ++i)
                EXPECT_NE(w.fast_plans[i], nullptr);
        }
        // Every transformed buffer starts an allocation on a 4096 boundary
        // or follows the previous spectrum of its table in the same one.
        const std::vector<Region> regions = regions_for(m, w);
        for (size_t i = 0; i < regions.size(); ++i) {
            const Region& r = regions[i];
            EXPECT_NE(r.ptr, nullptr) << r.name;
            if (!r.transformed)
                continue;
            // The name must match as well as the address: fast_frame, for example, needs a
            // boundary of its own even if it happened to lie right behind the last spectrum.
            const Region* before = i > 0 ? &regions[i - 1] : nullptr;
            const bool follows = before && std::strcmp(before->name, r.name) == 0 &&
                                 r.ptr == static_cast<const uint8_t*>(before->ptr) + before->bytes;
            EXPECT_TRUE(reinterpret_cast<uintptr_t>(r.ptr) % 4096 == 0 || follows) << r.name;
        }
        // The sanitizer build reports anything not released here.
        ASSERT_EQ(_luengine_cleanup_work_area(&p, &w), 0);
        EXPECT_EQ(w.magic, 0u);
        for (const Region& r : regions_for(m, w))
            EXPECT_EQ(r.ptr, nullptr) << r.name;
        EXPECT_EQ(_luengine_cleanup_work_area(&p, &w), WORK_AREA_NONINIT);
    }
}

// The plans compute what their names say: forward and backward unnormalised
// transforms between the frames and spectra they were made for.
TEST(WorkAreaPrepare, PlansTransformTheirOwnBuffers)
{
    // A block of 8 gives transforms over 16 points.
    const int B = 8, n = 2 * B;
    TestHrtfSet set = make_set(16);
    auto fill_impulse = [&](fftwf_complex* frame, int at) {
        // Clears the whole frame before each run, because the left and right plans read frames
        // that an earlier plan in the list has written.
        std::memset(frame, 0, sizeof(fftwf_complex) * n);
        frame[at][0] = 1.0f;
    };
    // An impulse at index 1 transforms into exp(-+ 2 pi i k / n).
    auto expect_tone = [&](const fftwf_complex* out, int sign, const char* name) {
        // Index 1 tells the directions apart, where an impulse at index 0 would give all ones
        // either way. At k = 4 of 16 the expected value is -i forward and +i backward. The
        // magnitude stays 1, so a plan that divided by n would fail too.
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(out[k][0], std::cos(2 * M_PI * k / n), 1e-5) << name << " " << k;
            EXPECT_NEAR(out[k][1], sign * std::sin(2 * M_PI * k / n), 1e-5) << name << " " << k;
        }
    };
    {
        source_params p = default_room_params(B, 4 * B);
        work_area w = blank_work_area();
        ASSERT_EQ(_luengine_prepare_work_area(&p, &w, set.get(), nullptr), 0);
        struct Plan {
            int slot, from, to, sign;
        };
        // The left and right pairs run between the same two frames in both directions, while the
        // pass and support plans go from a sum frame to a separate output frame.
        const Plan plans[] = {{PLAN_FORWARD, FRAME_SEGMENT, FRAME_SPECTRUM, -1},
                              {PLAN_PASS_BACKWARD, FRAME_PASS_SUM, FRAME_PASS_OUT, +1},
                              {PLAN_SUPPORT_BACKWARD, FRAME_SUPPORT_SUM, FRAME_SUPPORT_OUT, +1},
                              {PLAN_LEFT_FORWARD, FRAME_LEFT_TIME, FRAME_LEFT_SPECTRUM, -1},
                              {PLAN_LEFT_BACKWARD, FRAME_LEFT_SPECTRUM, FRAME_LEFT_TIME, +1},
                              {PLAN_RIGHT_FORWARD, FRAME_RIGHT_TIME, FRAME_RIGHT_SPECTRUM, -1},
                              {PLAN_RIGHT_BACKWARD, FRAME_RIGHT_SPECTRUM, FRAME_RIGHT_TIME, +1}};
        for (const Plan& pl : plans) {
            fill_impulse(w.frames[pl.from], 1);
            fftwf_execute(w.room_plans[pl.slot]);
            expect_tone(w.frames[pl.to], pl.sign, "room plan");
        }
        ASSERT_EQ(_luengine_cleanup_work_area(&p, &w), 0);
    }
    {
        source_params p = default_fast_params(B);
        work_area w = blank_work_area();
        ASSERT_EQ(_luengine_prepare_work_area(&p, &w, set.get(), nullptr), 0);
        ASSERT_EQ(w.fast_partitions, 2);
        fill_impulse(w.fast_frame, 1);
        fftwf_execute(w.fast_plans[FAST_PLAN_FORWARD]);
        // With two partitions the forward plan writes to slot 1, the last one. A plan made for any
        // other slot would leave this one without the tone.
        expect_tone(w.fast_input_spectra[1], -1, "fast forward");
        fill_impulse(w.fast_old_sum, 1);
        fftwf_execute(w.fast_plans[FAST_PLAN_OLD_BACKWARD]);
        expect_tone(w.fast_old_result, +1, "fast old");
        fill_impulse(w.fast_new_sum, 1);
        fftwf_execute(w.fast_plans[FAST_PLAN_NEW_BACKWARD]);
        expect_tone(w.fast_new_result, +1, "fast new");
        ASSERT_EQ(_luengine_cleanup_work_area(&p, &w), 0);
    }
}

// ---------------------------------------------------------------- tables

TEST(WorkAreaPrepare, RoomTables)
{
    const int B = 8;
    TestHrtfSet set = make_set(16);
    for (int overlap = 0; overlap <= 1; ++overlap) {
        SCOPED_TRACE(overlap ? "overlap" : "crossfade");
        source_params p = default_room_params(B, 4 * B);
        p.overlap_mode = overlap;
        work_area w = blank_work_area();
        ASSERT_EQ(_luengine_prepare_work_area(&p, &w, set.get(), nullptr), 0);

        // Bins 0 and B count once, the bins between them twice and the upper half not at all,
        // which are the weights of a one-sided spectrum over 16 bins. Small integers are exact as
        // floats, so the comparison is exact.
        const float fold[2 * B] = {1, 2, 2, 2, 2, 2, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 2 * B; ++i)
            EXPECT_EQ(w.fold_window[i], fold[i]) << i;
        for (int i = 0; i < B; ++i) {
            // The period is B and not B - 1, so the peak falls on B / 2 = 4 and entries half a
            // block apart add up to 1: entry 2 and entry 6 are both 0.5.
            const double hann = std::pow(std::sin(M_PI * i / B), 2.0);
            EXPECT_NEAR(w.output_window[i], overlap ? hann : 1.0, 1e-7) << i;
        }
        // The ends of the range are compared exactly, on top of the tolerance above: a tiny
        // residue instead of 0 or 1 would pass the loop but not these two lines.
        EXPECT_EQ(w.output_window[0], overlap ? 0.0f : 1.0f);
        EXPECT_EQ(w.output_window[B / 2], 1.0f);
        for (int k = 0; k < 96; ++k)
            for (int b = 0; b < 48; ++b)
                ASSERT_NEAR(w.band_basis[48 * k + b], std::cos(M_PI * k * b / 48.0) / 48.0, 1e-6)
                    << "k " << k << " b " << b;
        EXPECT_EQ(w.band_basis[0], 1.0f / 48.0f);
        // Row 48, column 1 is cos(pi) / 48. It pins the sign and the order of storage, 48 columns
        // to a row.
        EXPECT_EQ(w.band_basis[48 * 48 + 1], -1.0f / 48.0f);
        ASSERT_EQ(_luengine_cleanup_work_area(&p, &w), 0);
    }
}

// ----------------------------------------------------------------- reset

void fill_floats(float* p, size_t n, float v)
{
    for (size_t i = 0; i < n; ++i)
        p[i] = v;
}

// Takes its count in complex values and fills two floats for each, which is why the checks after a
// reset look at 4 * B floats for a spectrum filled with 2 * B.
void fill_spectrum(fftwf_complex* s, size_t n, float v)
{
    fill_floats(reinterpret_cast<float*>(s), 2 * n, v);
}

bool all_equal(const float* p, size_t n, float v)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != v)
            return false;
    return true;
}

// The fill values tell the groups apart: what holds 1 has to be zero after the reset, while the
// support buffers with 2 and the responses with 3 have to come through unchanged.
TEST(WorkAreaReset, RoomClearsSignalStateAndKeepsSupport)
{
    const int B = 16, L = 64, P = 4;
    TestHrtfSet set = make_set(24);
    source_params p = default_room_params(B, L);
    work_area w = blank_work_area();
    ASSERT_EQ(_luengine_prepare_work_area(&p, &w, set.get(), nullptr), 0);

    float* cleared[] = {w.pass1_left, w.pass1_right, w.pass2_left, w.pass2_right};
    for (float* b : cleared)
        fill_floats(b, B, 1.0f);
    fill_floats(w.input_history, 2 * B, 1.0f);
    fill_floats(w.support_left, B, 2.0f);
    fill_floats(w.support_right, B, 2.0f);
    fill_floats(w.response_left, L, 3.0f);
    fill_floats(w.response_right, L, 3.0f);
    for (int k = 0; k < P; ++k) {
        fill_spectrum(w.input_spectra[k], 2 * B, 1.0f);
        fill_spectrum(w.input_spectra_shifted[k], 2 * B, 1.0f);
        fill_spectrum(w.support_spectra[k], 2 * B, 2.0f);
    }
    w.support_extent = 40;
    w.have_previous_geometry = 1;
    // Changed after the preparation, so the checks below show that the reset copies the geometry
    // it is handed now into current_geometry.
    p.geometry.source_position[0] = -1.5;
    p.coordinate_mode = 0;

    ASSERT_EQ(reset_work_area(&p, &w), 0);
    for (float* b : cleared)
        EXPECT_TRUE(all_equal(b, B, 0.0f));
    EXPECT_TRUE(all_equal(w.input_history, 2 * B, 0.0f));
    for (int k = 0; k < P; ++k) {
        EXPECT_TRUE(all_equal(reinterpret_cast<float*>(w.input_spectra[k]), 4 * B, 0.0f));
        EXPECT_TRUE(all_equal(reinterpret_cast<float*>(w.input_spectra_shifted[k]), 4 * B, 0.0f));
        EXPECT_TRUE(all_equal(reinterpret_cast<float*>(w.support_spectra[k]), 4 * B, 2.0f));
    }
    EXPECT_TRUE(all_equal(w.support_left, B, 2.0f));
    EXPECT_TRUE(all_equal(w.support_right, B, 2.0f));
    EXPECT_TRUE(all_equal(w.response_left, L, 3.0f));
    EXPECT_TRUE(all_equal(w.response_right, L, 3.0f));
    EXPECT_EQ(w.support_extent, 40);
    // The flag drops to 0, so the geometry from before the reset no longer counts as a previous
    // one, although the current one has just been filled in.
    EXPECT_EQ(w.have_previous_geometry, 0);
    EXPECT_EQ(w.current_geometry->source_position[0], -1.5);
    EXPECT_EQ(std::memcmp(w.current_geometry, &p.geometry, sizeof(geometry_block)), 0);
    EXPECT_EQ(w.coordinate_mode, 0);
    ASSERT_EQ(_luengine_cleanup_work_area(&p, &w), 0);
}

TEST(WorkAreaReset, FastClearsDelayLine)
{
    const int B = 16;
    TestHrtfSet set = make_set(48);
    source_params p = default_fast_params(B);
    work_area w = blank_work_area();
    ASSERT_EQ(_luengine_prepare_work_area(&p, &w, set.get(), nullptr), 0);
    // 48 / 16 = 3, so the loop below dirties every slot of the delay line.
    ASSERT_EQ(w.fast_partitions, 3);
    // The previous block is complex: B values of 8 bytes, the 8 * b bytes that the region list
    // gives it.
    fill_spectrum(w.fast_previous_block, B, 1.0f);
    for (int k = 0; k < 3; ++k)
        fill_spectrum(w.fast_input_spectra[k], 2 * B, 1.0f);
    w.have_previous_direction = 1;
    ASSERT_EQ(reset_work_area(&p, &w), 0);
    expect_fast_start_state(w);
    ASSERT_EQ(_luengine_cleanup_work_area(&p, &w), 0);
}

// ------------------------------------------------------------ refusals

TEST(WorkAreaChecks, QueryAndPrepareRefuse)
{
    TestHrtfSet set = make_set(32);
    struct Case {
        const char* name;
        // Lambdas without captures convert to this pointer type. Each one damages the settings or
        // the data set record of a single case.
        void (*spoil)(source_params&, hrtf_data&);
        int32_t code;
    };
    const Case cases[] = {
        {"data set not loaded", [](source_params&, hrtf_data& h) { h.magic = 0; },
         HRTF_DATA_NONINIT},
        {"order gain not a number",
         [](source_params& p, hrtf_data&) {
             // The block length is spoilt as well, yet NOT_A_NUMBER is expected: the scan for NaN
             // has to come before the range checks.
             p.order_gain[127] = std::numeric_limits<double>::quiet_NaN();
             p.block_length = 0;
         },
         NOT_A_NUMBER},
        {"block length 0", [](source_params& p, hrtf_data&) { p.block_length = 0; },
         INVALID_PARAMETER},
        {"source outside its room",
         [](source_params& p, hrtf_data&) { p.geometry.source_position[2] = 1.5 + 1e-9; },
         SOURCE_OUT_OF_RANGE},
    };
    for (int room = 0; room <= 1; ++room) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (room ? " (room)" : " (fast)"));
            source_params p = room ? default_room_params(16, 64) : default_fast_params(16);
            // With a third dimension of 3.0 the source may go up to 1.5 from the middle, so 1.5 +
            // 1e-9 is just outside. Fast mode has to refuse such a source as well.
            if (!room)
                p.geometry.room_size[2] = 3.0;
            // A copy of the record, so that clearing its magic does not spoil the set for the
            // cases that follow.
            hrtf_data h = *set.get();
            c.spoil(p, h);
            uint32_t size = 5;
            EXPECT_EQ(_luengine_query_work_area_mempool_size(&p, &h, &size), c.code);
            // These refusals leave the caller's size alone, unlike those over the block size or
            // the 32-bit limit, which set it to 0.
            EXPECT_EQ(size, 5u);
            work_area w;
            // Filled with a pattern instead of zeros, so that even a field set to zero by a
            // refused preparation would show in the comparison.
            std::memset(&w, 0x5A, sizeof(w));
            const work_area before = w;
            EXPECT_EQ(_luengine_prepare_work_area(&p, &w, &h, nullptr), c.code);
            EXPECT_EQ(std::memcmp(&w, &before, sizeof(w)), 0);
        }
    }
    source_params p = default_fast_params(16);
    work_area w = blank_work_area();
    uint32_t size = 0;
    // Null is refused for the settings, the data set, the size and the record. A null pool is no
    // error: it asks for the engine's own memory.
    EXPECT_EQ(_luengine_query_work_area_mempool_size(nullptr, set.get(), &size), NULL_ARGUMENT);
    EXPECT_EQ(_luengine_query_work_area_mempool_size(&p, nullptr, &size), NULL_ARGUMENT);
    EXPECT_EQ(_luengine_query_work_area_mempool_size(&p, set.get(), nullptr), NULL_ARGUMENT);
    EXPECT_EQ(_luengine_prepare_work_area(&p, nullptr, set.get(), nullptr), NULL_ARGUMENT);
    EXPECT_EQ(_luengine_prepare_work_area(&p, &w, nullptr, nullptr), NULL_ARGUMENT);

    // A block length that does not divide the HRIR: refused as the query
    // refuses it, before any field is written or anything obtained.
    p = default_fast_params(128);
    TestHrtfSet odd = make_set(200);
    const work_area untouched = w;
    EXPECT_EQ(_luengine_prepare_work_area(&p, &w, odd.get(), nullptr), INVALID_BLOCK_SIZE);
    EXPECT_EQ(std::memcmp(&w, &untouched, sizeof(w)), 0);
}

// A prepared area prepared again with settings the query refuses: refused
// before anything changes, so the area stays as it was. Before, it kept its
// magic over the new block length and the next submit wrote past its old
// buffers.
TEST(WorkAreaChecks, RefusedPreparationOfAPreparedAreaKeepsIt)
{
    struct Case {
        const char* name;
        bool room;
        int32_t block;
        int32_t response_length;
        int32_t code;
    };
    const Case cases[] = {
        {"fast, HRIR not a whole number of blocks", false, 40, 0, INVALID_BLOCK_SIZE},
        {"fast, HRIR of 7.5 blocks", false, 8, 0, INVALID_BLOCK_SIZE},
        {"room, size past 32 bits", true, 16384, 16384 * 6000, MALLOC_FAILURE},
    };
    TestHrtfSet set = make_set(60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Blocks of 2 divide the HRIR of 60 samples, so the first preparation succeeds and every
        // later refusal is due to the new settings.
        source_params old_params = c.room ? default_room_params(2, 64) : default_fast_params(2);
        work_area w = blank_work_area();
        ASSERT_EQ(_luengine_prepare_work_area(&old_params, &w, set.get(), nullptr), 0);
        source_params new_params = old_params;
        new_params.block_length = c.block;
        // In fast mode the response stays a whole number of blocks, so that the HRIR is what the
        // new block length does not fit.
        new_params.response_length = c.room ? c.response_length : 16 * c.block;
        const work_area before = w;
        EXPECT_EQ(_luengine_prepare_work_area(&new_params, &w, set.get(), nullptr), c.code);
        EXPECT_EQ(std::memcmp(&w, &before, sizeof w), 0);

        // As long as the new, larger block, so that it holds enough samples for either submit.
        const std::vector<float> in(size_t(c.block), 0.25f);
        // The record still has its old block length of 2, so the new settings do not match it. The
        // submit with the old ones then shows that the area remains usable.
        EXPECT_EQ(_luengine_submit_idata(&new_params, &w, in.data()), ILLEGAL_UPDATE);
        EXPECT_EQ(_luengine_submit_idata(&old_params, &w, in.data()), 0);
        EXPECT_EQ(_luengine_cleanup_work_area(&old_params, &w), 0);
    }
}

TEST(WorkAreaChecks, CleanupAndResetRefuseAndReleaseNothing)
{
    struct Case {
        const char* name;
        bool room;
        void (*spoil)(source_params&, work_area&);
        int32_t code;
    };
    const Case cases[] = {
        {"block length changed", true, [](source_params& p, work_area&) { p.block_length = 32; },
         ILLEGAL_UPDATE},
        {"block length changed", false,
         [](source_params& p, work_area&) {
             p.block_length = 8;
             // Goes down together with the block length and so does not exceed it; the refusal is
             // about the change from the prepared length.
             p.crossfade_length = 8;
         },
         ILLEGAL_UPDATE},
        {"support order above the prepared maximum", true,
         [](source_params& p, work_area&) {
             // Both orders go up together, so the limit stays within the maximum of the settings
             // and what remains wrong is that it exceeds the prepared one.
             p.max_order = 49;
             p.support_order_limit = 49;
         },
         ILLEGAL_UPDATE},
        {"source outside its room", true,
         [](source_params& p, work_area&) { p.geometry.source_position[0] = 4.0 + 1e-9; },
         SOURCE_OUT_OF_RANGE},
        {"not a number", false,
         [](source_params& p, work_area&) {
             p.audible_range = std::numeric_limits<double>::quiet_NaN();
         },
         NOT_A_NUMBER},
        {"magic missing", true, [](source_params&, work_area& w) { w.magic = 1; },
         WORK_AREA_NONINIT},
    };
    TestHrtfSet set = make_set(32);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.room ? " (room)" : " (fast)"));
        const source_params good = c.room ? default_room_params(16, 64) : default_fast_params(16);
        source_params p = good;
        work_area w = blank_work_area();
        ASSERT_EQ(_luengine_prepare_work_area(&p, &w, set.get(), nullptr), 0);
        // Kept because one case overwrites the magic, and without the right value the final
        // cleanup would refuse and leave the buffers unreleased.
        const uint32_t magic = w.magic;
        c.spoil(p, w);
        // Taken after the spoiling, so the comparison shows what reset and cleanup did and not
        // what the case itself changed.
        const work_area before = w;
        geometry_block current_before;
        // Comparing the record covers just the pointer, so the geometry behind it is saved
        // separately. It is read in room mode alone, where the preparation sets that pointer.
        if (c.room)
            current_before = *w.current_geometry;
        EXPECT_EQ(reset_work_area(&p, &w), c.code);
        EXPECT_EQ(_luengine_cleanup_work_area(&p, &w), c.code);
        EXPECT_EQ(std::memcmp(&w, &before, sizeof(w)), 0);
        if (c.room) {
            EXPECT_EQ(std::memcmp(w.current_geometry, &current_before, sizeof(current_before)), 0);
        }
        // With settings and magic restored the cleanup must succeed, which also shows that the
        // refused one before it had released nothing.
        p = good;
        w.magic = magic;
        EXPECT_EQ(_luengine_cleanup_work_area(&p, &w), 0);
    }
    source_params p = default_fast_params(16);
    work_area w = blank_work_area();
    EXPECT_EQ(_luengine_cleanup_work_area(nullptr, &w), NULL_ARGUMENT);
    EXPECT_EQ(_luengine_cleanup_work_area(&p, nullptr), NULL_ARGUMENT);
    EXPECT_EQ(reset_work_area(&p, nullptr), NULL_ARGUMENT);
    EXPECT_EQ(reset_work_area(&p, &w), WORK_AREA_NONINIT);
}

}  // namespace
