#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/logger.h"
#include "host/result_translation.h"
#include "tests/support/host_fixtures.h"

namespace {

// Engine code, the name of its log line, host code, written out by hand.
struct Row {
    int32_t code;
    const char* name;
    int32_t host;
};
const Row kRows[] = {
    {-16640, "INTERNAL_FAILURE", 601},
    {-16641, "INVALID_PARAMETER", 603},
    {-16642, "MALLOC_FAILURE", 604},
    {-16643, "EXEC_PLAN_FAILURE", 605},
    {-16644, "HRTF_OPEN_FAILURE", 606},
    {-16645, "HRTF_READ_FAILURE", 607},
    {-16646, "HRTF_HECT_EXCESS", 608},
    {-16647, "INIT_REQUIRED", 609},
    {-16648, "ILLEGAL_UPDATE", 610},
    {-16650, "UNUSED_ERRORCODE_A", 612},
    {-16651, "INVALID_POLYGON", 613},
    {-16656, "HRTF_IFAILURE", 619},
    {-16657, "HRTF_DATA_DAMAGE", 620},
    {-16658, "HRTF_FREQ_MISMATCH", 621},
    {-16659, "HRTF_FORMAT_UNSUPP", 622},
    {-16660, "HRTF_DATA_NONINIT", 623},
    {-16661, "HRTF_HASH_NONINIT", 624},
    {-16662, "WORK_AREA_NONINIT", 625},
    {-16663, "NOT_A_NUMBER", 626},
    {-16664, "NULL_ARGUMENT", 627},
    {-16665, "HRTF_FCNT_EXCESS", 628},
    {-16666, "INVALID_OCCLUDER", 629},
    {-16667, "DEGENERATE_OCCLUDER", 630},
    {-16668, "NONPLANAR_OCCLUDER", 631},
    {-16669, "INVALID_BLOCK_SIZE", 632},
    {-16670, "UNUSED_ERRORCODE_B", 633},
    {-16671, "UNUSED_ERRORCODE_C", 634},
    {-16672, "UNSUITABLE_HASH", 635},
    {-16673, "UNUSED_ERRORCODE_D", 636},
    // Values outside the table, positive ones and the gaps included.
    {-16674, "UNDEFINED_ERROR", 900},
    {-16639, "UNDEFINED_ERROR", 900},
    {-16652, "UNDEFINED_ERROR", 900},
    {-1, "UNDEFINED_ERROR", 900},
    {1, "UNDEFINED_ERROR", 900},
    {100, "UNDEFINED_ERROR", 900},
};

TEST(ResultTranslation, EveryCodeAnswersItsHostCodeAndLogsItsLine)
{
    vm3d_test::ScratchFolder folder;
    const std::string path = folder.file("log.txt");
    Logger logger(path.c_str(), 1);
    std::vector<std::string> expected;
    for (const Row& row : kRows) {
        EXPECT_EQ(TranslateEngineCode(row.code, &logger), row.host) << row.code;
        expected.push_back("Controller GetError result: " + std::to_string(row.code) + " - " +
                           row.name);
    }
    EXPECT_EQ(vm3d_test::read_log_messages(path), expected);
}

TEST(ResultTranslation, SuccessAndOutOfRangeAreNotLogged)
{
    vm3d_test::ScratchFolder folder;
    const std::string path = folder.file("log.txt");
    Logger logger(path.c_str(), 1);
    EXPECT_EQ(TranslateEngineCode(0, &logger), 100);
    EXPECT_EQ(TranslateEngineCode(-16649, &logger), 50);
    EXPECT_TRUE(vm3d_test::read_log_messages(path).empty());
    EXPECT_EQ(TranslateEngineCode(-16641, nullptr), 603);
}

}  // namespace
