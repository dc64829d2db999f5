/*
 * Runs the directory search over a scratch folder through its whole cycle of start, next until
 * null, and end. The helper gathers the names in the order the search gives them, so the test can
 * check both the matching and the sorting.
 */
#include "platform/directory_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace {

std::vector<std::string> names_of(const std::string& folder, const char* pattern)
{
    std::vector<std::string> out;
    platform_directory_search* search = platform_directory_search_start(folder.c_str(), pattern);
    if (!search)
        return out;
    for (const char* name; (name = platform_directory_search_next(search)) != nullptr;)
        out.push_back(name);
    // A finished search must keep answering null until it is ended.
    EXPECT_EQ(platform_directory_search_next(search), nullptr);
    platform_directory_search_end(search);
    return out;
}

}  // namespace

TEST(DirectorySearch, MatchingNamesInAscendingOrder)
{
    vm3d_test::ScratchFolder scratch;
    const std::string f = scratch.hash_folder();
    // Order is by byte value: '.' sorts before 'A', and 'A' before 'a'. The pattern is
    // case-sensitive, which drops d.VCN, and must reach the end of the name, which drops c.vcnx.
    for (const char* name : {"b.vcn", "a.vcn", "A.vcn", "c.vcnx", "d.VCN", "e.txt", ".vcn"})
        vm3d_test::ScratchFolder::write(f + "/" + name, {1});
    mkdir((f + "/sub.vcn").c_str(), 0755);
    EXPECT_EQ(names_of(f, "*.vcn"),
              (std::vector<std::string>{".vcn", "A.vcn", "a.vcn", "b.vcn", "sub.vcn"}));
    EXPECT_TRUE(names_of(f, "*.none").empty());
    EXPECT_TRUE(names_of(scratch.root() + "/missing", "*").empty());
    platform_directory_search_end(nullptr);
    EXPECT_EQ(platform_directory_search_next(nullptr), nullptr);
}
