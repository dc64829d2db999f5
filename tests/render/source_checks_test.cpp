/*
 * Tests the argument checks that run at the start of eight audio-engine entry points, and the
 * helper steps behind them. A table of faults is run against every entry point with a fresh set of
 * arguments. It fixes both the code returned and the order of the checks: null pointers, set
 * magic, work area magic, not-a-number, validation, source position, then changed settings.
 * Validation also clamps wall factors in the caller's settings, so the tests compare the records
 * byte by byte to catch other writes. The later tests call the steps directly and try their limits
 * one value at a time.
 */
#include "engine/render/source_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "tests/support/test_hrtf_set.h"
#include "tests/support/test_params.h"

namespace {

using vm3d_test::default_room_params;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// The response length has to be a multiple of the block length; here 256 / 64 gives 4 blocks.
// Cases below build on this ratio, so changing one value means checking those that use 2 * kB, kL
// + 2 or kL - kB.
constexpr int32_t kB = 64;
constexpr int32_t kL = 256;

const hrtf_data& shared_set()
{
    // Built on first use and kept until the program ends, so the reference handed out stays valid
    // for every test. It is const because the tests share it; a test that needs a broken set
    // changes its own copy.
    static vm3d_test::TestHrtfSet set(vm3d_test::regular_set(45, 45, 32, 48000, 2));
    return *set.get();
}

// A work area as preparation leaves the fields that the checks read; no
// buffers, so nothing may run past the checks with it.
work_area hand_prepared(const source_params& p, geometry_block* current)
{
    work_area w;
    // Fields not set below read as zero, which gives the later byte comparisons a known starting
    // state.
    std::memset(&w, 0, sizeof(w));
    w.magic = WORK_AREA_MAGIC;
    w.owns_memory = 1;
    // These five fields mirror the settings, so the settings-unchanged step passes until a test
    // alters one side. A new field compared by that step has to be copied here too.
    w.block_length = p.block_length;
    w.response_length = p.response_length;
    w.overlap_mode = p.overlap_mode;
    w.room_mode = p.room_mode;
    w.max_order = p.max_order;
    // Stores only the address: the geometry block must outlive the returned work area, and nothing
    // here frees it.
    w.current_geometry = current;
    return w;
}

// Everything one entry-point call gets; a row of the check table breaks some
// of it.
struct Call {
    // The records are held by value, so a fault in one call cannot leak into the next or into the
    // shared set.
    source_params params;
    hrtf_data hrtf;
    geometry_block current;
    work_area work;
    uint32_t size = 0;
    float in[kB] = {};
    float left[kB] = {};
    float right[kB] = {};

    // What the entry points really receive. A fault can set one of these to null while the record
    // behind it stays in place for the comparisons after the call.
    source_params* params_arg;
    hrtf_data* hrtf_arg;
    work_area* work_arg;
    uint32_t* size_arg;
    const float* in_arg;
    float* left_arg;
    float* right_arg;

    // The argument pointers and the work area's geometry pointer refer to members of this same
    // object. A copied Call would still point into the original, so it is passed by reference
    // throughout.
    Call() : params(default_room_params(kB, kL)), hrtf(shared_set())
    {
        // 77.0 is a recognisable filler: if a refused call copied geometry into the block, the
        // byte comparison in the test would show it.
        for (double& v : reinterpret_cast<double(&)[GEOMETRY_VALUES]>(current))
            v = 77.0;
        work = hand_prepared(params, &current);
        params_arg = &params;
        hrtf_arg = &hrtf;
        work_arg = &work;
        size_arg = &size;
        in_arg = in;
        left_arg = left;
        right_arg = right;
    }
};

// The order is shared by kEntryNames and by the columns of Row::expected, and the tests cast a
// loop index to this type. A new entry point needs its place in all three and a case in
// call_entry.
enum Entry { QUERY, PREPARE, SETUP, SUBMIT, SUPPORT, ODATA, RESET, CLEANUP, ENTRY_COUNT };
const char* const kEntryNames[ENTRY_COUNT] = {"query_work_area_mempool_size",
                                              "prepare_work_area",
                                              "setup_source",
                                              "submit_idata",
                                              "produce_support",
                                              "produce_odata",
                                              "reset_work_area",
                                              "cleanup_work_area"};

// Passes each entry point just the arguments it takes. That decides which null pointers it can
// notice: the size pointer reaches QUERY alone, the input SUBMIT alone, and the two outputs ODATA
// alone.
int32_t call_entry(Entry e, Call& c)
{
    switch (e) {
    case QUERY:
        return _luengine_query_work_area_mempool_size(c.params_arg, c.hrtf_arg, c.size_arg);
    case PREPARE:
        return _luengine_prepare_work_area(c.params_arg, c.work_arg, c.hrtf_arg, nullptr);
    case SETUP:
        return _luengine_setup_source(c.params_arg, c.work_arg, c.hrtf_arg);
    case SUBMIT:
        return _luengine_submit_idata(c.params_arg, c.work_arg, c.in_arg);
    case SUPPORT:
        return _luengine_produce_support(c.params_arg, c.work_arg);
    case ODATA:
        return _luengine_produce_odata(c.params_arg, c.work_arg, c.hrtf_arg, nullptr, c.left_arg,
                                       c.right_arg);
    case RESET:
        return reset_work_area(c.params_arg, c.work_arg);
    case CLEANUP:
        return _luengine_cleanup_work_area(c.params_arg, c.work_arg);
    default:
        // Reached only for a value that is not an entry point, which the loops below never pass.
        return 1;
    }
}

// Releases what a successful preparation in the table obtained.
void undo_prepare(Call& c)
{
    EXPECT_EQ(_luengine_cleanup_work_area(c.params_arg, c.work_arg), 0);
}

// One-letter names keep the eight expected codes of a row readable as columns.
constexpr int32_t N = NULL_ARGUMENT, H = HRTF_DATA_NONINIT, W = WORK_AREA_NONINIT, X = NOT_A_NUMBER,
                  I = INVALID_PARAMETER, O = SOURCE_OUT_OF_RANGE, U = ILLEGAL_UPDATE;

void no_hrtf_magic(Call& c)
{
    c.hrtf.magic = 0;
}
void no_work_magic(Call& c)
{
    c.work.magic = 0;
}
void nan_gain(Call& c)
{
    // The last of the 128 gains, far above the default max order, which later cases show to be
    // below 49. The not-a-number scan must therefore cover the whole array and not stop at
    // max_order.
    c.params.order_gain[127] = kNaN;
}
void odd_block(Call& c)
{
    c.params.block_length = 0;
}
void outside(Call& c)
{
    // The room is 3 high, so the limit on this axis is 1.5. Doubles near 1.5 lie about 2e-16
    // apart, so adding 1e-12 really moves the source outside and shows that the bound has no
    // tolerance of that size.
    c.params.geometry.source_position[2] = 1.5 + 1e-12;
}
void changed(Call& c)
{
    // Alters the work area's record and not the settings: 128 against 64 is a mismatch, while the
    // settings themselves still pass validation.
    c.work.block_length = 2 * kB;
}

// One row per first failing condition: the code each entry point answers.
// Rows also break later steps, to show that the earlier one decides.
struct Row {
    const char* name;
    // Runs on a fully valid Call, so whatever the row does not break is known to be good.
    std::function<void(Call&)> fault;
    int32_t expected[ENTRY_COUNT];  // QUERY ... CLEANUP
};

const std::vector<Row>& check_table()
{
    // Built once, on the first call; the rows are only read afterwards.
    static const std::vector<Row> rows = {
        {"settings null, magics missing",
         [](Call& c) {
             c.params_arg = nullptr;
             no_hrtf_magic(c);
             no_work_magic(c);
         },
         {N, N, N, N, N, N, N, N}},
        {"work area null, hrtf magic missing",
         [](Call& c) {
             // QUERY takes no work area, so it gets past the null test and stops at the set's
             // missing magic. The others answer N, which shows that the null test comes before
             // either magic.
             c.work_arg = nullptr;
             no_hrtf_magic(c);
         },
         {H, N, N, N, N, N, N, N}},
        {"hrtf null, work magic missing",
         [](Call& c) {
             // SUBMIT, SUPPORT, RESET and CLEANUP are not given the set. They cannot see this null
             // and stop at the work area magic instead.
             c.hrtf_arg = nullptr;
             no_work_magic(c);
         },
         {N, N, N, W, W, N, W, W}},
        {"size and input null, not a number",
         [](Call& c) {
             // The size pointer matters to QUERY and the input to SUBMIT, hence the two N columns.
             // The other six go on to the not-a-number scan and answer X.
             c.size_arg = nullptr;
             c.in_arg = nullptr;
             nan_gain(c);
         },
         {N, X, X, N, X, X, X, X}},
        {"left output null, not a number",
         [](Call& c) {
             c.left_arg = nullptr;
             nan_gain(c);
         },
         {X, X, X, X, X, N, X, X}},
        {"right output null, not a number",
         [](Call& c) {
             c.right_arg = nullptr;
             nan_gain(c);
         },
         {X, X, X, X, X, N, X, X}},
        {"both magics missing, not a number",
         [](Call& c) {
             // Entry points that take the set answer H even where they also test the work area, as
             // SETUP and ODATA do, so the set's magic is tested first. W in the other columns
             // shows that both magics come before the not-a-number scan.
             no_hrtf_magic(c);
             no_work_magic(c);
             nan_gain(c);
         },
         {H, H, H, W, W, H, W, W}},
        {"hrtf magic missing, invalid",
         [](Call& c) {
             no_hrtf_magic(c);
             odd_block(c);
         },
         {H, H, H, I, I, H, I, I}},
        {"work magic missing, invalid",
         [](Call& c) {
             // QUERY and PREPARE do not ask for a work area magic, since the area need not be
             // prepared yet. They go on to validation and answer I.
             no_work_magic(c);
             odd_block(c);
         },
         {I, I, W, W, W, W, W, W}},
        {"work magic missing", no_work_magic, {0, 0, W, W, W, W, W, W}},
        {"last order gain not a number, invalid, outside, changed",
         [](Call& c) {
             // Four faults at once: X in every column shows that the not-a-number scan comes
             // before validation, the room test and the comparison with the prepared settings.
             nan_gain(c);
             odd_block(c);
             outside(c);
             changed(c);
         },
         {X, X, X, X, X, X, X, X}},
        {"room size not a number",
         [](Call& c) { c.params.geometry.room_size[1] = kNaN; },
         {X, X, X, X, X, X, X, X}},
        {"listener orientation not a number",
         [](Call& c) { c.params.geometry.listener_orientation[2] = kNaN; },
         {X, X, X, X, X, X, X, X}},
        {"block length 0, outside, changed",
         [](Call& c) {
             // Validation is now the first step to fail, ahead of the room test and the
             // comparison.
             odd_block(c);
             outside(c);
             changed(c);
         },
         {I, I, I, I, I, I, I, I}},
        {"max order above 128",
         [](Call& c) { c.params.max_order = 129; },
         {I, I, I, I, I, I, I, I}},
        {"outside, changed",
         [](Call& c) {
             // The room test decides before the comparison: the work area does not match either,
             // yet no column answers U.
             outside(c);
             changed(c);
         },
         {O, O, O, O, O, O, O, O}},
        {"outside below on x",
         [](Call& c) { c.params.geometry.source_position[0] = -4.0 - 1e-12; },
         {O, O, O, O, O, O, O, O}},
        {"support order limit 49 after preparing with max order 48",
         [](Call& c) {
             // Raising both values keeps the limit within max_order, so validation passes. The
             // work area still holds the earlier max order, and a limit of 49 exceeds it. QUERY
             // and PREPARE make no such comparison and answer 0.
             c.params.support_order_limit = 49;
             c.params.max_order = 49;
         },
         {0, 0, U, U, U, U, U, U}},
        {"early order limit above the prepared max order",
         [](Call& c) { c.work.max_order = 2; },
         {0, 0, U, U, U, U, U, U}},
        {"prepared block length differs", changed, {0, 0, U, U, U, U, U, U}},
        {"prepared response length differs",
         [](Call& c) { c.work.response_length = 2 * kL; },
         {0, 0, U, U, U, U, U, U}},
        {"prepared overlap mode differs",
         [](Call& c) { c.work.overlap_mode = 1; },
         {0, 0, U, U, U, U, U, U}},
        {"prepared room mode differs",
         [](Call& c) { c.work.room_mode = 0; },
         {0, 0, U, U, U, U, U, U}},
    };
    return rows;
}

// The wall factors of every call are out of range; the clamp must be in the
// caller's record exactly when validation was reached and passed.
constexpr int32_t kHighWall = 2, kHighBand = 7, kLowWall = 4, kLowBand = 0;

bool clamp_expected(int32_t code)
{
    return code == 0 || code == SOURCE_OUT_OF_RANGE || code == ILLEGAL_UPDATE;
}

// Runs every row against every entry point. Beyond the code returned, it proves that a refused
// call writes nothing to the work area or its geometry, and nothing to the settings except the
// clamp.
TEST(EntryChecks, OrderOfChecksAtEveryEntryPoint)
{
    for (const Row& row : check_table()) {
        for (int e = 0; e < ENTRY_COUNT; ++e) {
            // A new Call for each cell, because both the fault and the clamp change the records.
            Call c;
            c.params.wall_reflection[kHighWall][kHighBand] = 1.5;
            c.params.wall_reflection[kLowWall][kLowBand] = -0.2;
            row.fault(c);
            // Taken after the fault and before the call, so any difference found later was made by
            // the entry point.
            const source_params params_before = c.params;
            const work_area work_before = c.work;
            const geometry_block current_before = c.current;

            const int32_t rc = call_entry(static_cast<Entry>(e), c);
            const int32_t want = row.expected[e];
            EXPECT_EQ(rc, want) << row.name << " at " << kEntryNames[e];

            // Only the clamp may change the settings.
            source_params params_after = c.params;
            const bool clamped = clamp_expected(want);
            EXPECT_EQ(params_after.wall_reflection[kHighWall][kHighBand], clamped ? 1.0 : 1.5)
                << row.name << " at " << kEntryNames[e];
            EXPECT_EQ(params_after.wall_reflection[kLowWall][kLowBand], clamped ? 0.0 : -0.2)
                << row.name << " at " << kEntryNames[e];
            // Puts the two clamped factors back so that the rest can be compared as raw bytes.
            // Comparing bytes also lets a not-a-number gain match itself, which == on doubles
            // would not.
            params_after.wall_reflection[kHighWall][kHighBand] = 1.5;
            params_after.wall_reflection[kLowWall][kLowBand] = -0.2;
            EXPECT_EQ(std::memcmp(&params_after, &params_before, sizeof(source_params)), 0)
                << row.name << " at " << kEntryNames[e];

            // A successful preparation rewrites the work area, so the comparisons below do not
            // apply to it. Its cleanup must use the same settings, or the settings-unchanged step
            // would refuse it.
            if (rc == 0 && e == PREPARE) {
                undo_prepare(c);
                continue;
            }
            // A failing check leaves the work area alone.
            EXPECT_EQ(std::memcmp(&c.work, &work_before, sizeof(work_area)), 0)
                << row.name << " at " << kEntryNames[e];
            // No row expects 0 from SETUP to CLEANUP: the hand-made work area has no buffers to
            // process or release.
            EXPECT_EQ(std::memcmp(&c.current, &current_before, sizeof(geometry_block)), 0)
                << row.name << " at " << kEntryNames[e];
        }
    }
}

// Each step on its own: it fails only when selected.
TEST(EntryChecks, StepsRunOnlyWhenSelected)
{
    struct Case {
        const char* name;
        uint32_t step;
        std::function<void(Call&)> fault;
        int32_t code;
    };
    const Case cases[] = {
        {"hrtf magic", CHECK_HRTF_MAGIC, no_hrtf_magic, HRTF_DATA_NONINIT},
        {"work area magic", CHECK_WORK_AREA_MAGIC, no_work_magic, WORK_AREA_NONINIT},
        {"not a number", CHECK_NOT_A_NUMBER, nan_gain, NOT_A_NUMBER},
        {"validation", CHECK_VALIDATION, [](Call& c) { c.params.coordinate_mode = 1; },
         INVALID_PARAMETER},
        {"source in room", CHECK_SOURCE_IN_ROOM, outside, SOURCE_OUT_OF_RANGE},
        {"settings unchanged", CHECK_UNCHANGED, changed, ILLEGAL_UPDATE},
    };
    const uint32_t all = CHECK_HRTF_MAGIC | CHECK_WORK_AREA_MAGIC | CHECK_NOT_A_NUMBER |
                         CHECK_VALIDATION | CHECK_SOURCE_IN_ROOM | CHECK_UNCHANGED;
    for (const Case& k : cases) {
        Call c;
        k.fault(c);
        // All three pointers are valid here, so the null test passes and the selected steps alone
        // decide the result.
        const void* required[] = {c.params_arg, c.hrtf_arg, c.work_arg};
        EXPECT_EQ(run_entry_checks(k.step, required, 3, &c.params, &c.hrtf, &c.work), k.code)
            << k.name;
        // The complement: with every step but its own selected, the fault goes unnoticed. This
        // also shows that each fault breaks exactly one step, so the codes above cannot come from
        // a neighbouring one.
        EXPECT_EQ(run_entry_checks(all & ~k.step, required, 3, &c.params, &c.hrtf, &c.work), 0)
            << k.name;
    }
    // Every list passes ready records, and the null test covers exactly the
    // pointers listed.
    Call c;
    // The third entry is null on purpose. With a count of 2 it is not looked at and the call
    // passes; with 3 the same list is refused.
    const void* listed[] = {&c.params, &c.hrtf, nullptr};
    for (uint32_t steps : {CHECKS_QUERY_PREPARE, CHECKS_PREPARED_WITH_HRTF, CHECKS_PREPARED}) {
        EXPECT_EQ(run_entry_checks(steps, listed, 2, &c.params, &c.hrtf, &c.work), 0);
        EXPECT_EQ(run_entry_checks(steps, listed, 3, &c.params, &c.hrtf, &c.work), NULL_ARGUMENT);
    }
    // A step whose record is missing answers NULL_ARGUMENT rather than read it.
    EXPECT_EQ(run_entry_checks(CHECKS_PREPARED, listed, 0, &c.params, nullptr, nullptr),
              NULL_ARGUMENT);
    EXPECT_EQ(run_entry_checks(CHECK_HRTF_MAGIC, listed, 0, nullptr, nullptr, nullptr),
              NULL_ARGUMENT);
}

// The clamp is a lasting change to the caller's settings, even when the call is refused
// afterwards. On wall 0 the bands start with 1.5, -0.2, 0.4 and must come back as 1.0, 0.0, 0.4.
TEST(EntryChecks, ClampStaysAfterSourceOutOfRange)
{
    for (int e = 0; e < ENTRY_COUNT; ++e) {
        Call c;
        for (int w = 0; w < 6; ++w)
            for (int b = 0; b < BAND_COUNT; ++b)
                c.params.wall_reflection[w][b] = (w + b) % 3 == 0   ? 1.5
                                                 : (w + b) % 3 == 1 ? -0.2
                                                                    : 0.4;
        outside(c);
        EXPECT_EQ(call_entry(static_cast<Entry>(e), c), SOURCE_OUT_OF_RANGE) << kEntryNames[e];
        for (int w = 0; w < 6; ++w)
            for (int b = 0; b < BAND_COUNT; ++b)
                EXPECT_EQ(c.params.wall_reflection[w][b], (w + b) % 3 == 0   ? 1.0
                                                          : (w + b) % 3 == 1 ? 0.0
                                                                             : 0.4)
                    << kEntryNames[e] << " wall " << w << " band " << b;
    }
}

// Through a really prepared work area: the settings-unchanged test and the
// room test refuse reset and cleanup (which then releases nothing) until the
// settings are back.
TEST(EntryChecks, PreparedWorkAreaRefusesChangedSettings)
{
    source_params prepared = default_room_params(kB, kL);
    work_area w;
    std::memset(&w, 0, sizeof(w));
    ASSERT_EQ(_luengine_prepare_work_area(&prepared, &w, &shared_set(), nullptr), 0);
    ASSERT_EQ(w.magic, WORK_AREA_MAGIC);

    struct Case {
        const char* name;
        std::function<void(source_params&)> change;
        int32_t expected;
    };
    const Case cases[] = {
        {"unchanged", [](source_params&) {}, 0},
        {"only max order raised", [](source_params& p) { p.max_order = 100; }, 0},
        {"only max order lowered",
         [](source_params& p) {
             // The support limit goes down too, because validation rejects a limit above
             // max_order. A lower max order then passes, as the comparison looks at the limits and
             // not at max_order itself.
             p.max_order = 20;
             p.support_order_limit = 20;
         },
         0},
        {"positions, factors and gains",
         [](source_params& p) {
             p.geometry.source_position[0] = -3.0;
             // Far outside the room, yet accepted: the room test looks at the source alone.
             p.geometry.listener_position[1] = 40.0;
             p.wall_reflection[1][5] = 0.3;
             p.order_gain[4] = 0.25;
         },
         0},
        {"support order limit 49 and max order 49",
         [](source_params& p) {
             p.support_order_limit = 49;
             p.max_order = 49;
         },
         ILLEGAL_UPDATE},
        {"early order limit 49 and max order 49",
         [](source_params& p) {
             p.early_order_limit = 49;
             p.max_order = 49;
         },
         ILLEGAL_UPDATE},
        {"block length",
         [](source_params& p) {
             // 512 is a multiple of 128, so validation passes and the mismatch with the prepared
             // lengths gives the code.
             p.block_length = 2 * kB;
             p.response_length = 2 * kL;
         },
         ILLEGAL_UPDATE},
        {"overlap mode", [](source_params& p) { p.overlap_mode = 1; }, ILLEGAL_UPDATE},
        {"source outside its room",
         [](source_params& p) { p.geometry.source_position[1] = -2.5 - 1e-12; },
         SOURCE_OUT_OF_RANGE},
    };
    for (const Case& c : cases) {
        source_params p = prepared;
        c.change(p);
        // All cases share one work area, so a refused or successful reset must leave it usable for
        // the next case.
        EXPECT_EQ(reset_work_area(&p, &w), c.expected) << c.name;
        // Cleanup is tried only where refusal is expected, since a successful one would end the
        // work area before the remaining cases. The magic still being set shows that the refused
        // cleanup did not take it apart.
        if (c.expected != 0) {
            EXPECT_EQ(_luengine_cleanup_work_area(&p, &w), c.expected) << c.name;
            EXPECT_EQ(w.magic, WORK_AREA_MAGIC) << c.name;
        }
    }
    // With the original settings back, cleanup is accepted and clears the magic, which marks the
    // area as no longer prepared.
    EXPECT_EQ(_luengine_cleanup_work_area(&prepared, &w), 0);
    EXPECT_EQ(w.magic, 0u);
}

// Each case changes the valid defaults just enough to meet one rule at its edge. Other fields are
// adjusted where they would otherwise break a second rule and hide the one being tested.
TEST(ValidateSourceParams, Rules)
{
    struct Case {
        const char* name;
        std::function<void(source_params&)> change;
        int32_t expected;
    };
    const Case cases[] = {
        {"defaults", [](source_params&) {}, 0},
        {"response length 0", [](source_params& p) { p.response_length = 0; }, -1},
        {"response length negative", [](source_params& p) { p.response_length = -kL; }, -1},
        {"block length 0",
         [](source_params& p) {
             // The crossfade goes to 0 as well, so it does not exceed the block and the block
             // length itself is what fails. This rule has to come before any remainder by the
             // block length, which is undefined for zero.
             p.block_length = 0;
             p.crossfade_length = 0;
         },
         -1},
        {"block length negative", [](source_params& p) { p.block_length = -64; }, -1},
        {"block length 1 (odd)",
         [](source_params& p) {
             // 256 is a multiple of 1 and the crossfade fits, which leaves the odd block length as
             // the reason for refusal.
             p.block_length = 1;
             p.crossfade_length = 1;
         },
         -1},
        {"block length 2, crossfade 0",
         [](source_params& p) {
             // 2 is the smallest block length accepted here. This case and the next two show that
             // the crossfade may run from 0 up to and including the block length.
             p.block_length = 2;
             p.crossfade_length = 0;
         },
         0},
        {"block length 2, crossfade 2",
         [](source_params& p) {
             p.block_length = 2;
             p.crossfade_length = 2;
         },
         0},
        {"block length 2, crossfade 3",
         [](source_params& p) {
             p.block_length = 2;
             p.crossfade_length = 3;
         },
         -1},
        {"response length not a multiple", [](source_params& p) { p.response_length = kL + 2; },
         -1},
        {"room size x 0", [](source_params& p) { p.geometry.room_size[0] = 0.0; }, -1},
        {"room size y negative", [](source_params& p) { p.geometry.room_size[1] = -5.0; }, -1},
        {"room size z -0", [](source_params& p) { p.geometry.room_size[2] = -0.0; }, -1},
        {"early order limit 0", [](source_params& p) { p.early_order_limit = 0; }, -1},
        {"support order limit 0", [](source_params& p) { p.support_order_limit = 0; }, -1},
        {"support order limit equal to max order",
         [](source_params& p) { p.support_order_limit = p.max_order; }, 0},
        {"support order limit above max order",
         [](source_params& p) { p.support_order_limit = p.max_order + 1; }, -1},
        {"early order limit above max order",
         [](source_params& p) { p.early_order_limit = p.max_order + 1; }, -1},
        {"early limit above support limit is not tested",
         [](source_params& p) {
             // Each limit is held against max_order alone, so an early limit of 10 with a support
             // limit of 5 is valid.
             p.early_order_limit = 10;
             p.support_order_limit = 5;
         },
         0},
        {"max order 128",
         [](source_params& p) {
             // 128 is also the number of entries in order_gain, so it is the highest order that
             // has a gain.
             p.max_order = 128;
             p.support_order_limit = 128;
         },
         0},
        {"max order 129", [](source_params& p) { p.max_order = 129; }, -1},
        {"max order far above", [](source_params& p) { p.max_order = 0x7fffffff; }, -1},
        {"room mode 2", [](source_params& p) { p.room_mode = 2; }, -1},
        {"room mode 0", [](source_params& p) { p.room_mode = 0; }, 0},
        {"interpolation -1", [](source_params& p) { p.interpolate_hrir = -1; }, -1},
        {"interpolation 1", [](source_params& p) { p.interpolate_hrir = 1; }, 0},
        {"path jitter 2", [](source_params& p) { p.path_jitter = 2; }, -1},
        {"path jitter 0", [](source_params& p) { p.path_jitter = 0; }, 0},
        {"overlap mode 2", [](source_params& p) { p.overlap_mode = 2; }, -1},
        {"overlap mode 1", [](source_params& p) { p.overlap_mode = 1; }, 0},
        {"crossfade equal to B", [](source_params& p) { p.crossfade_length = kB; }, 0},
        {"crossfade B + 1", [](source_params& p) { p.crossfade_length = kB + 1; }, -1},
        {"crossfade -1", [](source_params& p) { p.crossfade_length = -1; }, -1},
        {"coordinate mode 0", [](source_params& p) { p.coordinate_mode = 0; }, 0},
        {"coordinate mode 1", [](source_params& p) { p.coordinate_mode = 1; }, -1},
        {"coordinate mode 3", [](source_params& p) { p.coordinate_mode = 3; }, -1},
        {"directivity is not tested", [](source_params& p) { p.source_directivity = 7; }, 0},
        {"distances and range are not tested",
         [](source_params& p) {
             // Values that make no physical sense still pass; callers get no error for these three
             // fields.
             p.min_distance = -1.0;
             p.audible_range = 0.0;
             p.distance_softening = -3.0;
         },
         0},
        {"source outside is not validation",
         [](source_params& p) { p.geometry.source_position[0] = 100.0; }, 0},
    };
    for (const Case& c : cases) {
        source_params p = default_room_params(kB, kL);
        c.change(p);
        // The first and last of the 6 x 48 factors, set after the change. They show that a refused
        // record stays unclamped and that the clamp spans the whole table.
        p.wall_reflection[0][0] = 1.5;
        p.wall_reflection[5][47] = -0.2;
        EXPECT_EQ(validate_source_params(&p), c.expected) << c.name;
        // Clamped only when every rule holds.
        EXPECT_EQ(p.wall_reflection[0][0], c.expected == 0 ? 1.0 : 1.5) << c.name;
        EXPECT_EQ(p.wall_reflection[5][47], c.expected == 0 ? 0.0 : -0.2) << c.name;
    }
}

TEST(ValidateSourceParams, ClampOfEveryFactor)
{
    source_params p = default_room_params(kB, kL);
    // Each input is paired by index with the entry of out below, so the two lists must grow
    // together. Infinities clamp like any other value beyond the range.
    const double in[] = {-1e300,
                         -0.2,
                         -0.0,
                         0.0,
                         1e-300,
                         0.5,
                         1.0,
                         1.0000000001,
                         1.5,
                         1e300,
                         std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()};
    const double out[] = {0.0, 0.0, 0.0, 0.0, 1e-300, 0.5, 1.0, 1.0, 1.0, 1.0, 1.0, 0.0};
    const int count = sizeof(in) / sizeof(in[0]);
    // The 12 values repeat along the table. 48 is a multiple of 12, so every wall gets the full
    // list four times over.
    for (int w = 0; w < 6; ++w)
        for (int b = 0; b < BAND_COUNT; ++b)
            p.wall_reflection[w][b] = in[(w * BAND_COUNT + b) % count];
    ASSERT_EQ(validate_source_params(&p), 0);
    for (int w = 0; w < 6; ++w)
        for (int b = 0; b < BAND_COUNT; ++b)
            EXPECT_EQ(p.wall_reflection[w][b], out[(w * BAND_COUNT + b) % count])
                << "wall " << w << " band " << b;
}

// A single factor outside [0, 1], wherever it stands, is clamped, and every
// other factor keeps its exact bits (-0.0 and a not-a-number included): the
// stores the clamp skips when all factors are in range change nothing.
TEST(ValidateSourceParams, OneFactorOutsideAnywhereIsClampedAndNothingElseMoves)
{
    const double in_range[] = {0.0, -0.0, 1.0, 0.25, 1e-300, 0.999999999};
    struct Outside {
        double value, clamped;
    };
    const Outside outside[] = {{1.5, 1.0}, {-0.2, 0.0}, {kInf, 1.0}, {-kInf, 0.0}};
    // == would accept -0.0 for 0.0 and reject a not-a-number against itself; comparing bytes
    // detects a changed sign of zero and lets an untouched not-a-number match.
    auto bits_equal = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (int with_nan = 0; with_nan < 2; ++with_nan)
        for (const Outside& o : outside)
            for (int at = -1; at < 6 * BAND_COUNT; ++at) {
                // The position -1 stands for no factor outside, the case in which the clamp has
                // nothing to store.
                source_params p = default_room_params(kB, kL);
                double* f = &p.wall_reflection[0][0];
                for (int i = 0; i < 6 * BAND_COUNT; ++i)
                    f[i] = in_range[i % 6];
                // Seven places after the outlier, wrapping round: position 287 gives 294 % 288 =
                // 6. The two never coincide. Validation still answers 0, since not-a-number values
                // are the business of a separate step.
                if (with_nan)
                    f[(at + 7 + 6 * BAND_COUNT) % (6 * BAND_COUNT)] = kNaN;
                // Taken before the outlier is written, so it holds the expected bits for every
                // other factor.
                const source_params before = p;
                if (at >= 0)
                    f[at] = o.value;
                ASSERT_EQ(validate_source_params(&p), 0);
                const double* was = &before.wall_reflection[0][0];
                for (int i = 0; i < 6 * BAND_COUNT; ++i) {
                    const double want = i == at ? o.clamped : was[i];
                    ASSERT_TRUE(bits_equal(f[i], want))
                        << "factor " << i << " with " << o.value << " at " << at;
                }
            }
}

TEST(ParamsHaveNan, EveryRealFieldAndNothingElse)
{
    source_params p = default_room_params(kB, kL);
    // Collects the address of each real field, so the loop below can spoil them one at a time.
    std::vector<double*> fields = {&p.source_yaw, &p.distance_softening, &p.min_distance,
                                   &p.audible_range};
    double* g = reinterpret_cast<double*>(&p.geometry);
    for (int i = 0; i < GEOMETRY_VALUES; ++i)
        fields.push_back(g + i);
    for (int w = 0; w < 6; ++w)
        for (int b = 0; b < BAND_COUNT; ++b)
            fields.push_back(&p.wall_reflection[w][b]);
    for (int i = 0; i < MAX_REFLECTION_ORDER; ++i)
        fields.push_back(&p.order_gain[i]);
    // 4 single fields, 21 geometry values, 6 x 48 = 288 wall factors and 128 gains. If one of
    // these sizes changes, this stops the test until the list is looked at again.
    ASSERT_EQ(fields.size(), 4u + 21u + 288u + 128u);

    ASSERT_EQ(params_have_nan(&p), 0);
    for (size_t i = 0; i < fields.size(); ++i) {
        // Restored at the end of each round, so exactly one field is bad at a time and a field the
        // scan misses cannot hide behind another.
        const double kept = *fields[i];
        *fields[i] = kNaN;
        EXPECT_EQ(params_have_nan(&p), -1) << "field " << i;
        *fields[i] = -kNaN;
        // The negated value differs in its sign bit, so the scan must not depend on one particular
        // bit pattern.
        EXPECT_EQ(params_have_nan(&p), -1) << "field " << i;
        *fields[i] = kept;
    }
    // Infinities are numbers.
    for (double* f : fields)
        *f = -std::numeric_limits<double>::infinity();
    // A scan built on x - x would wrongly report these, since infinity minus infinity is not a
    // number.
    EXPECT_EQ(params_have_nan(&p), 0);
}

TEST(SourceInRoom, BoxBoundsAndFaces)
{
    struct Case {
        const char* name;
        double source[3];
        // Selects whether the settings carry a face pointer. With one the box test does not apply,
        // and even a source at 1e9 is accepted.
        bool with_faces;
        int32_t expected;
    };
    // Room 8 x 5 x 3: half sizes 4, 2.5, 1.5.
    const Case cases[] = {
        {"centre", {0, 0, 0}, false, 0},
        {"on +x wall", {4.0, 0, 0}, false, 0},
        {"on -x wall", {-4.0, 0, 0}, false, 0},
        {"corner", {4.0, -2.5, 1.5}, false, 0},
        {"1e-12 beyond +x", {4.0 + 1e-12, 0, 0}, false, -1},
        {"1e-12 beyond -x", {-4.0 - 1e-12, 0, 0}, false, -1},
        {"beyond +y", {0, 2.5 + 1e-12, 0}, false, -1},
        {"beyond -y", {0, -2.6, 0}, false, -1},
        {"beyond +z", {0, 0, 1.5 + 1e-12}, false, -1},
        {"beyond -z", {0, 0, -1.6}, false, -1},
        {"inside on x, outside on z", {3.9, 0, 2.0}, false, -1},
        {"far away with faces", {1e9, -1e9, 1e9}, true, 0},
    };
    // All zero: what it holds does not matter here, only that the pointer to it is not null.
    face dummy;
    std::memset(&dummy, 0, sizeof(dummy));
    for (const Case& c : cases) {
        source_params p = default_room_params(kB, kL);
        for (int i = 0; i < 3; ++i)
            p.geometry.source_position[i] = c.source[i];
        p.faces = c.with_faces ? &dummy : nullptr;
        EXPECT_EQ(source_in_room(&p), c.expected) << c.name;
    }
    // Only the source is tested.
    source_params p = default_room_params(kB, kL);
    p.geometry.listener_position[0] = 1e6;
    EXPECT_EQ(source_in_room(&p), 0);
}

// Calls the comparison directly, without validation before it. Cases may therefore use settings
// that an entry point would refuse earlier, such as an early limit of 49 above max_order.
TEST(WorkAreaMatches, PreparedFieldsOnly)
{
    struct Case {
        const char* name;
        std::function<void(source_params&)> change;
        int32_t expected;
    };
    const Case cases[] = {
        {"unchanged", [](source_params&) {}, 0},
        {"max order alone raised", [](source_params& p) { p.max_order = 100; }, 0},
        {"max order alone lowered",
         [](source_params& p) {
             p.max_order = 3;
             p.support_order_limit = 3;
         },
         0},
        {"support limit 49 and max order 49",
         [](source_params& p) {
             p.support_order_limit = 49;
             p.max_order = 49;
         },
         -1},
        {"early limit 49", [](source_params& p) { p.early_order_limit = 49; }, -1},
        {"lower limits",
         [](source_params& p) {
             // The prepared max order is an upper bound for both limits, not a value they must
             // equal, so lower limits pass.
             p.early_order_limit = 1;
             p.support_order_limit = 2;
         },
         0},
        {"block length", [](source_params& p) { p.block_length = kB / 2; }, -1},
        {"response length", [](source_params& p) { p.response_length = kL - kB; }, -1},
        {"overlap mode", [](source_params& p) { p.overlap_mode = 1; }, -1},
        {"room mode", [](source_params& p) { p.room_mode = 0; }, -1},
        {"everything else",
         [](source_params& p) {
             // These fields may change between calls without a new preparation, including the
             // crossfade length and the room size.
             p.geometry.source_position[0] = 3.0;
             p.geometry.room_size[0] = 20.0;
             p.wall_reflection[3][3] = 0.1;
             p.order_gain[2] = 0.5;
             p.crossfade_length = 3;
             p.coordinate_mode = 0;
             p.interpolate_hrir = 1;
             p.path_jitter = 0;
         },
         0},
    };
    for (const Case& c : cases) {
        source_params p = default_room_params(kB, kL);
        geometry_block current;
        // Built from the settings before the change, so the work area stands for the earlier
        // preparation.
        const work_area w = hand_prepared(p, &current);
        c.change(p);
        EXPECT_EQ(work_area_matches(&p, &w), c.expected) << c.name;
    }
}

TEST(SharedSteps, AttachGeometryCopiesGeometryAndCoordinateMode)
{
    source_params p = default_room_params(kB, kL);
    double* g = reinterpret_cast<double*>(&p.geometry);
    // Gives each value its own number, 0.5, 1.5 and so on, so a skipped or misplaced one shows up.
    // All are exact in binary, so they can be compared with ==.
    for (int i = 0; i < GEOMETRY_VALUES; ++i)
        g[i] = 0.5 + i;
    p.coordinate_mode = 0;
    geometry_block current;
    std::memset(&current, 0, sizeof(current));
    work_area w = hand_prepared(p, &current);
    w.coordinate_mode = 2;
    // A copy that differs in coordinate_mode alone. Matching it byte for byte proves that
    // attaching changes no other field, the geometry pointer included: values are copied into the
    // block and the block is not replaced.
    work_area expected = w;
    expected.coordinate_mode = 0;

    attach_geometry(&p, &w);
    const double* copied = reinterpret_cast<const double*>(&current);
    for (int i = 0; i < GEOMETRY_VALUES; ++i)
        EXPECT_EQ(copied[i], 0.5 + i) << i;
    EXPECT_EQ(std::memcmp(&w, &expected, sizeof(work_area)), 0);
}

// Flat means that every band of a wall has the same factor; the walls may differ from one another.
// The comparison is exact, so one unit in the last place is enough to answer 0.
TEST(SharedSteps, WallsFlat)
{
    struct Case {
        const char* name;
        std::function<void(source_params&)> change;
        int32_t expected;
    };
    const Case cases[] = {
        {"all equal", [](source_params&) {}, 1},
        {"each wall its own factor",
         [](source_params& p) {
             // The walls get 0.0, 0.1 and so on up to about 0.5, each constant over its bands, and
             // the answer is still 1.
             for (int w = 0; w < 6; ++w)
                 for (double& f : p.wall_reflection[w])
                     f = 0.1 * w;
         },
         1},
        {"last band of the last wall", [](source_params& p) { p.wall_reflection[5][47] = 0.8; }, 0},
        {"second band of the first wall", [](source_params& p) { p.wall_reflection[0][1] = 0.8; },
         0},
        {"first band of a middle wall", [](source_params& p) { p.wall_reflection[3][0] = 0.5; }, 0},
        {"one ulp apart",
         [](source_params& p) { p.wall_reflection[2][30] = std::nextafter(0.9, 1.0); }, 0},
    };
    for (const Case& c : cases) {
        source_params p = default_room_params(kB, kL);
        c.change(p);
        geometry_block current;
        work_area w = hand_prepared(p, &current);
        // 7 is neither answer, so a function that left the field unwritten would fail every case.
        w.walls_flat = 7;
        compute_walls_flat(&p, &w);
        EXPECT_EQ(w.walls_flat, c.expected) << c.name;
    }
}

}  // namespace
