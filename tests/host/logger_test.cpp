/*
 * Runs the logger against real files and captured standard error: the clock form of the stamp, the
 * lines that reach the file, and what happens when logging is off or the file can't be opened. The
 * logger tests each work in a ScratchFolder of their own and judge by what is on disk afterwards.
 * The file is opened anew for a message, so a test can remove the file, or create its missing
 * folder, between two calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/logger.h"
#include "tests/support/host_fixtures.h"

namespace {

using vm3d_test::read_log_messages;
using vm3d_test::ScratchFolder;

TEST(LogTimestamp, TwelveHourClockWithoutMarkAndHourZeroAsTwelve)
{
    struct Case {
        int hour, minute, second;
        const char* stamp;
    };
    const Case cases[] = {
        {0, 7, 9, "12/18/2026-12:07:09"},  {0, 30, 0, "12/18/2026-12:30:00"},
        {12, 0, 0, "12/18/2026-12:00:00"}, {12, 30, 0, "12/18/2026-12:30:00"},
        {13, 5, 3, "12/18/2026-01:05:03"}, {23, 59, 59, "12/18/2026-11:59:59"},
        {9, 1, 2, "12/18/2026-09:01:02"},
    };
    for (const Case& c : cases) {
        std::tm t;
        std::memset(&t, 0, sizeof(t));
        // tm_year counts from 1900 and tm_mon from 0, so month 11 is stamped as 12.
        t.tm_year = 2026 - 1900;
        t.tm_mon = 11;
        t.tm_mday = 18;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        EXPECT_EQ(FormatLogTimestamp(t), c.stamp) << c.hour << ":" << c.minute;
    }
    // Ten characters of date, a dash and eight of time make 19; the column numbers in the next
    // test rest on this width.
    EXPECT_EQ(Logger::GetTimestamp().size(), 19u);
}

TEST(Logger, AppendsOneStampedLinePerMessageInCallOrder)
{
    ScratchFolder folder;
    const std::string path = folder.file("log.txt");
    {
        // A line written beforehand shows that the logger appends. The inner scope closes this
        // stream, and so flushes it, before the first message.
        std::ofstream earlier(path);
        earlier << "kept\n";
    }
    Logger logger(path.c_str(), 1);
    ::testing::internal::CaptureStderr();
    logger.Log("first");
    logger.Log("");
    logger.Log("\n\ntwo newlines before");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // One kept line, one for "first", one for the empty message and three for the message with two
    // newlines: 1 + 1 + 1 + 3 = 6.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "kept");
    EXPECT_EQ(lines[1].substr(0, 2), "- ");
    // Two characters of "- " and 19 of stamp put the blank at index 21.
    EXPECT_EQ(lines[1].substr(21), " first");
    EXPECT_EQ(lines[2].size(), 22u);  // an empty message ends in the blank after the stamp
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "two newlines before");
    EXPECT_EQ(read_log_messages(path),
              (std::vector<std::string>{"first", "", "\n\ntwo newlines before"}));
    // The file is closed between lines: removing it is seen by the next line.
    std::filesystem::remove(path);
    logger.Log("again");
    EXPECT_EQ(read_log_messages(path), std::vector<std::string>{"again"});
}

TEST(Logger, OffWritesNothingAnywhere)
{
    ScratchFolder folder;
    const std::string path = folder.file("log.txt");
    Logger logger(path.c_str(), 0);
    ::testing::internal::CaptureStderr();
    logger.Log("message");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(path));
    Logger null_path(nullptr, 0);
    null_path.Log("message");
}

TEST(Logger, UnopenableFileReportsEachMessageOnStandardErrorAndRetries)
{
    ScratchFolder folder;
    const std::string path = folder.file("later/log.txt");
    Logger logger(path.c_str(), 1);
    ::testing::internal::CaptureStderr();
    logger.Log("one");
    logger.Log("two");
    const std::string expected_line =
        std::string("vm3d_luEngine/Logger: LogFile failed to open: ") + std::strerror(ENOENT) +
        "\n";
    // Two messages give two equal lines without the message text. The file later holds "three"
    // alone, so messages that failed are not kept for the next successful open.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected_line + expected_line);
    std::filesystem::create_directory(folder.file("later"));
    logger.Log("three");
    EXPECT_EQ(read_log_messages(path), std::vector<std::string>{"three"});
}

TEST(Logger, LongPathIsHeldWhole)
{
    ScratchFolder folder;
    // A path of well over 280 characters, in nested folders that exist.
    std::string dir = folder.path();
    // Each pass adds 61 characters and one folder, because create_directory makes a single level
    // at a time.
    while (dir.size() < 300) {
        dir += std::string(60, 'd') + "/";
        std::filesystem::create_directory(dir);
    }
    const std::string path = dir + "log.txt";
    ASSERT_GE(path.size(), 280u);
    Logger logger(path.c_str(), 1);
    logger.Log("far");
    EXPECT_EQ(read_log_messages(path), std::vector<std::string>{"far"});
}

}  // namespace
