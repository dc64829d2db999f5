/*
 * Checks the lookup from engine failure codes to names against a hand-written list, in both
 * directions. The first pass looks up each listed code and collects it in a set; the second walks
 * a range of integers and expects no entry for codes outside that set. Comparing the table size
 * with the set in between also exposes extra entries beyond the walked range.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vellamore3d/engine.h"

namespace {

// Every engine failure code with its name, written out by hand.
struct Named {
    int32_t code;
    const char* name;
};
const Named kNamed[] = {
    {-16640, "INTERNAL_FAILURE"},   {-16641, "INVALID_PARAMETER"},
    {-16642, "MALLOC_FAILURE"},     {-16643, "EXEC_PLAN_FAILURE"},
    {-16644, "HRTF_OPEN_FAILURE"},  {-16645, "HRTF_READ_FAILURE"},
    {-16646, "HRTF_HECT_EXCESS"},   {-16647, "INIT_REQUIRED"},
    {-16648, "ILLEGAL_UPDATE"},     {-16649, "SOURCE_OUT_OF_RANGE"},
    {-16650, "UNUSED_ERRORCODE_A"}, {-16651, "INVALID_POLYGON"},
    {-16656, "HRTF_IFAILURE"},      {-16657, "HRTF_DATA_DAMAGE"},
    {-16658, "HRTF_FREQ_MISMATCH"}, {-16659, "HRTF_FORMAT_UNSUPP"},
    {-16660, "HRTF_DATA_NONINIT"},  {-16661, "HRTF_HASH_NONINIT"},
    {-16662, "WORK_AREA_NONINIT"},  {-16663, "NOT_A_NUMBER"},
    {-16664, "NULL_ARGUMENT"},      {-16665, "HRTF_FCNT_EXCESS"},
    {-16666, "INVALID_OCCLUDER"},   {-16667, "DEGENERATE_OCCLUDER"},
    {-16668, "NONPLANAR_OCCLUDER"}, {-16669, "INVALID_BLOCK_SIZE"},
    {-16670, "UNUSED_ERRORCODE_B"}, {-16671, "UNUSED_ERRORCODE_C"},
    {-16672, "UNSUITABLE_HASH"},    {-16673, "UNUSED_ERRORCODE_D"},
};

TEST(ErrorNames, EveryFailureCodeHasItsNameAndNothingElseIsNamed)
{
    // A set, so a row listed twice counts once and the size check compares distinct codes.
    std::set<int32_t> codes;
    for (const Named& named : kNamed) {
        const engine_error_entry* entry = engine_error_lookup(named.code);
        ASSERT_NE(entry, nullptr) << named.code;
        EXPECT_EQ(entry->code, named.code);
        EXPECT_EQ(std::string(entry->name), named.name) << named.code;
        codes.insert(named.code);
    }
    // The table holds exactly these rows: success, the gaps and the values
    // beyond both ends have none.
    EXPECT_EQ(engine_error_table_size, (int32_t)codes.size());
    // The walk starts seven codes below the lowest row, -16673, and ends at 1, so it crosses the
    // gap from -16655 to -16652 as well as 0.
    for (int32_t code = -16680; code <= 1; ++code) {
        if (codes.count(code) == 0) {
            EXPECT_EQ(engine_error_lookup(code), nullptr) << code;
        }
    }
}

}  // namespace
