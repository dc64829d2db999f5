/*
 * Checks the engine's version query and its build date text, both for the answers they give and
 * for null arguments, which must be refused with the outputs left alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "vellamore3d/engine.h"

TEST(Version, AnswersFourThreeAndTheBuildDate)
{
    int32_t major = 0, minor = 0, build = 0;
    ASSERT_EQ(_luengine_get_version(&major, &minor, &build), 0);
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 3);
    EXPECT_EQ(build, 20160204);
}

TEST(Version, NullPointerWritesNothing)
{
    // No part of the version is -1, so an output still holding it shows that even the valid
    // pointers were not written.
    int32_t a = -1, b = -1, c = -1;
    EXPECT_EQ(_luengine_get_version(nullptr, &b, &c), NULL_ARGUMENT);
    EXPECT_EQ(_luengine_get_version(&a, nullptr, &c), NULL_ARGUMENT);
    EXPECT_EQ(_luengine_get_version(&a, &b, nullptr), NULL_ARGUMENT);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(c, -1);
    EXPECT_EQ(get_build_date_text(nullptr), NULL_ARGUMENT);
}

TEST(Version, BuildDateTextHasTheCompilerDateForm)
{
    char text[40];
    // The fill makes a write past the terminator visible: 11 characters of label, 11 of date, a
    // space and 8 of time make 31.
    std::memset(text, 'x', sizeof(text));
    ASSERT_EQ(get_build_date_text(text), 0);
    EXPECT_EQ(text[31], '\0');
    EXPECT_EQ(text[32], 'x');  // 31 characters and the zero, nothing more
    const std::regex form(
        "build date (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
        "( [1-9]|[12][0-9]|3[01]) [0-9]{4} ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]");
    EXPECT_TRUE(std::regex_match(std::string(text), form)) << text;
}
