/*
 * Sets XDG_DATA_HOME and HOME to one combination after another and checks the folder path built
 * from them, or null where neither gives a base. The environment belongs to the whole process, so
 * the previous values are saved first and put back at the end.
 */
#include "platform/user_data_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(UserDataFolder, FromXdgDataHomeOrHome)
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // Copies are needed because setenv and unsetenv may invalidate what getenv returned;
    // afterwards the old pointers serve only as null checks.
    const std::string saved_xdg = xdg ? xdg : "", saved_home = home ? home : "";
    struct Case {
        const char *xdg, *home, *expected;
    };
    // 303 characters of home plus 22 of suffix give 325, so a result cut to 256 bytes would fail
    // the comparison.
    const std::string long_home = "/h/" + std::string(300, 'x');
    const std::string long_expected = long_home + "/.local/share/LuEngine";
    const Case cases[] = {
        {"/data/one", "/home/u", "/data/one/LuEngine"},
        {"", "/home/u", "/home/u/.local/share/LuEngine"},  // empty counts as unset
        {nullptr, "/home/u", "/home/u/.local/share/LuEngine"},
        {nullptr, long_home.c_str(), long_expected.c_str()},
        {nullptr, nullptr, nullptr},
        {nullptr, "", nullptr},
    };
    for (const Case& c : cases) {
        if (c.xdg)
            setenv("XDG_DATA_HOME", c.xdg, 1);
        else
            unsetenv("XDG_DATA_HOME");
        if (c.home)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        char* folder = platform_user_data_folder("LuEngine");
        if (c.expected) {
            ASSERT_NE(folder, nullptr);
            EXPECT_EQ(std::string(folder), c.expected);
        } else {
            EXPECT_EQ(folder, nullptr);
        }
        // The caller owns the returned string; free accepts the null of the failing cases.
        std::free(folder);
    }
    if (xdg)
        setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    if (home)
        setenv("HOME", saved_home.c_str(), 1);
}
