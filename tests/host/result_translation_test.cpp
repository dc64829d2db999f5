/*
 * Checks TranslateEngineCode against a table typed out by hand: the host code it returns, the line
 * it logs and the matching constant of the public header. The first test sends the whole table
 * through one logger and compares the complete log at the end. The second covers the two results
 * that leave no log line, and a call without a logger.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/logger.h"
#include "host/result_translation.h"
#include "tests/support/host_fixtures.h"
#include "vellamore3d/vellamore3d.h"

namespace {

// Engine code, the name of its log line and host code, written out by hand,
// with the public header's constant for that host code.
struct Row {
    int32_t code;
    // Text after the dash in the log line; codes without an entry of their own share one name.
    const char* name;
    int32_t host;
    // Kept apart from the literal in host, so a changed header constant fails the test instead of
    // moving the expectation with it.
    int32_t header;
};
// The host code is not a fixed distance from the engine code: code + host is -16039 for -16640,
// -16038 for -16641 and -16037 for -16656. A formula would therefore miss some rows. -16649 is
// absent because it is not logged; the second test has it.
const Row kRows[] = {
    {-16640, "INTERNAL_FAILURE", 601, VM3D_RESULT_INTERNAL_FAILURE},
    {-16641, "INVALID_PARAMETER", 603, VM3D_RESULT_INVALID_PARAMETER},
    {-16642, "MALLOC_FAILURE", 604, VM3D_RESULT_MALLOC_FAILURE},
    {-16643, "EXEC_PLAN_FAILURE", 605, VM3D_RESULT_EXEC_PLAN_FAILURE},
    {-16644, "HRTF_OPEN_FAILURE", 606, VM3D_RESULT_HRTF_OPEN_FAILURE},
    {-16645, "HRTF_READ_FAILURE", 607, VM3D_RESULT_HRTF_READ_FAILURE},
    {-16646, "HRTF_HECT_EXCESS", 608, VM3D_RESULT_HRTF_HECT_EXCESS},
    {-16647, "INIT_REQUIRED", 609, VM3D_RESULT_INIT_REQUIRED},
    {-16648, "ILLEGAL_UPDATE", 610, VM3D_RESULT_ILLEGAL_UPDATE},
    {-16650, "UNUSED_ERRORCODE_A", 612, VM3D_RESULT_UNUSED_ERRORCODE_A},
    {-16651, "INVALID_POLYGON", 613, VM3D_RESULT_INVALID_POLYGON},
    {-16656, "HRTF_IFAILURE", 619, VM3D_RESULT_HRTF_IFAILURE},
    {-16657, "HRTF_DATA_DAMAGE", 620, VM3D_RESULT_HRTF_DATA_DAMAGE},
    {-16658, "HRTF_FREQ_MISMATCH", 621, VM3D_RESULT_HRTF_FREQ_MISMATCH},
    {-16659, "HRTF_FORMAT_UNSUPP", 622, VM3D_RESULT_HRTF_FORMAT_UNSUPP},
    {-16660, "HRTF_DATA_NONINIT", 623, VM3D_RESULT_HRTF_DATA_NONINIT},
    {-16661, "HRTF_HASH_NONINIT", 624, VM3D_RESULT_HRTF_HASH_NONINIT},
    {-16662, "WORK_AREA_NONINIT", 625, VM3D_RESULT_WORK_AREA_NONINIT},
    {-16663, "NOT_A_NUMBER", 626, VM3D_RESULT_NOT_A_NUMBER},
    {-16664, "NULL_ARGUMENT", 627, VM3D_RESULT_NULL_ARGUMENT},
    {-16665, "HRTF_FCNT_EXCESS", 628, VM3D_RESULT_HRTF_FCNT_EXCESS},
    {-16666, "INVALID_OCCLUDER", 629, VM3D_RESULT_INVALID_OCCLUDER},
    {-16667, "DEGENERATE_OCCLUDER", 630, VM3D_RESULT_DEGENERATE_OCCLUDER},
    {-16668, "NONPLANAR_OCCLUDER", 631, VM3D_RESULT_NONPLANAR_OCCLUDER},
    {-16669, "INVALID_BLOCK_SIZE", 632, VM3D_RESULT_INVALID_BLOCK_SIZE},
    {-16670, "UNUSED_ERRORCODE_B", 633, VM3D_RESULT_UNUSED_ERRORCODE_B},
    {-16671, "UNUSED_ERRORCODE_C", 634, VM3D_RESULT_UNUSED_ERRORCODE_C},
    {-16672, "UNSUITABLE_HASH", 635, VM3D_RESULT_UNSUITABLE_HASH},
    {-16673, "UNUSED_ERRORCODE_D", 636, VM3D_RESULT_UNUSED_ERRORCODE_D},
    // Values outside the table, positive ones and the gaps included.
    {-16674, "UNDEFINED_ERROR", 900, VM3D_RESULT_UNDEFINED_ERROR},
    {-16639, "UNDEFINED_ERROR", 900, VM3D_RESULT_UNDEFINED_ERROR},
    {-16652, "UNDEFINED_ERROR", 900, VM3D_RESULT_UNDEFINED_ERROR},
    {-1, "UNDEFINED_ERROR", 900, VM3D_RESULT_UNDEFINED_ERROR},
    {1, "UNDEFINED_ERROR", 900, VM3D_RESULT_UNDEFINED_ERROR},
    {100, "UNDEFINED_ERROR", 900, VM3D_RESULT_UNDEFINED_ERROR},
};

TEST(ResultTranslation, EveryCodeAnswersItsHostCodeAndLogsItsLine)
{
    vm3d_test::ScratchFolder folder;
    const std::string path = folder.file("log.txt");
    Logger logger(path.c_str(), 1);
    std::vector<std::string> expected;
    for (const Row& row : kRows) {
        EXPECT_EQ(TranslateEngineCode(row.code, &logger), row.host) << row.code;
        EXPECT_EQ(row.header, row.host) << row.name;
        // The second row, for example, gives "Controller GetError result: -16641 -
        // INVALID_PARAMETER". Lines are collected in table order, so a missing, doubled or
        // reordered line shows as well.
        expected.push_back("Controller GetError result: " + std::to_string(row.code) + " - " +
                           row.name);
    }
    // The logger is still open here, so its lines have to be in the file without waiting for its
    // destructor.
    EXPECT_EQ(vm3d_test::read_log_messages(path), expected);
}

TEST(ResultTranslation, SuccessAndOutOfRangeAreNotLogged)
{
    vm3d_test::ScratchFolder folder;
    const std::string path = folder.file("log.txt");
    Logger logger(path.c_str(), 1);
    // Success is engine code 0 and host code 100. The two ranges must not be mixed: 100 passed in
    // as an engine code is unknown and gives 900, as the table shows.
    EXPECT_EQ(TranslateEngineCode(0, &logger), 100);
    EXPECT_EQ(TranslateEngineCode(-16649, &logger), 50);
    EXPECT_EQ(VM3D_RESULT_SUCCESS, 100);
    EXPECT_EQ(VM3D_RESULT_OUT_OF_RANGE, 50);
    EXPECT_TRUE(vm3d_test::read_log_messages(path).empty());
    // This code is one that gets logged, so the call reaches the logging case with a null logger
    // and must still return the host code.
    EXPECT_EQ(TranslateEngineCode(-16641, nullptr), 603);
}

}  // namespace
