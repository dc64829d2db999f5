/*
 * Runs the built vm3d-hrtf-writer program through the shell and checks it from outside: a good
 * command line must yield a file the engine loads, and bad ones must end with the right exit
 * status.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/hrtf_files.h"
#include "vellamore3d/engine.h"

namespace {

int run_tool(const std::string& arguments)
{
    const std::string command =
        std::string(VM3D_TOOLS_DIR) + "/vm3d-hrtf-writer " + arguments + " 2>/dev/null";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code, so it is decoded here; -1 stands for
    // anything but a normal exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

TEST(HrtfWriterTool, WritesAFileTheEngineLoadsAtEachRate)
{
    const std::string path = testing::TempDir() + "vm3d_tool_" + std::to_string(getpid()) + ".hrtf";
    ASSERT_EQ(run_tool("-o '" + path +
                       "' --entry 44100:128 --entry 48000:140 --azimuth-step 30 "
                       "--elevation-step 30 --candidates 4"),
              0);
    const std::vector<uint8_t> image = read_file(path);
    // Deleted as soon as it is in memory, so a failing assertion below leaves no file behind.
    std::remove(path.c_str());
    struct Case {
        int32_t rate;
        int32_t length;
    };
    // The two entries differ in length, so a match on hrir_length shows that the engine picked the
    // entry for the requested rate.
    for (const Case& c : {Case{44100, 128}, Case{48000, 140}}) {
        SCOPED_TRACE(c.rate);
        vm3d_test::LoadedSet set;
        ASSERT_EQ(set.load(image, c.rate, 0), 0);
        // Elevations -90 to 90 in steps of 30: five rings of 12 and the poles.
        EXPECT_EQ(set->direction_count, 62);
        EXPECT_EQ(set->hrir_length, c.length);
        EXPECT_EQ(set->cell_candidates, 4);
    }
}

TEST(HrtfWriterTool, RefusesBadArguments)
{
    EXPECT_EQ(run_tool(""), 2);
    EXPECT_EQ(run_tool("-o /dev/null --entry 48000"), 2);
    // Only the candidate count is out of the ordinary here, and 16 is refused.
    EXPECT_EQ(run_tool("-o /dev/null --candidates 16"), 2);
    // The arguments are valid but the output cannot be created, which gives 1 instead of 2. Steps
    // of 90 keep the set to six directions.
    EXPECT_EQ(run_tool("-o /nonexistent-dir/x --azimuth-step 90 --elevation-step 90"), 1);
}

}  // namespace
