/*
 * Checks that the platform open call hands out a descriptor for a regular file, directly or
 * through a link, and answers -1 for other paths without blocking. One table of paths drives the
 * test, and the FIFOs in it have no writer, so a plain blocking open for reading would hang on
 * them.
 */
#include "platform/regular_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/fifo_watchdog.h"

namespace {

std::string temp_path(const char* name)
{
    // The process id keeps test programs running at the same time from sharing paths.
    return std::string(::testing::TempDir()) + "vm3d_regular_file_" + std::to_string(getpid()) +
           "_" + name;
}

TEST(RegularFile, OpensOnlyRegularFilesWithoutWaiting)
{
    const std::string file = temp_path("file.bin");
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_GE(std::fputs("abc", f), 0);
    std::fclose(f);
    const std::string file_link = temp_path("file_link.bin");
    const std::string fifo = temp_path("fifo");
    const std::string fifo_link = temp_path("fifo_link");
    ASSERT_EQ(symlink(file.c_str(), file_link.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(fifo.c_str(), fifo_link.c_str()), 0);

    struct Case {
        std::string path;
        bool opens;
    };
    const Case cases[] = {
        {file, true},
        {file_link, true},
        {temp_path("missing.bin"), false},
        {std::string(::testing::TempDir()), false},  // a folder
        {"/dev/null", false},
        {fifo, false},
        {fifo_link, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Neither a descriptor nor the failure answer -1, so a leftover -2 would show that the
        // result was never stored.
        int fd = -2;
        EXPECT_FALSE(vm3d_test::blocks_on_fifos({fifo}, [&] {
            fd = platform_open_regular_file(c.path.c_str());
        })) << "waited on the FIFO";
        if (!c.opens) {
            EXPECT_EQ(fd, -1);
            continue;
        }
        ASSERT_GE(fd, 0);
        // a plain blocking descriptor, not inherited by a program run later
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        // Close-on-exec is a flag of the descriptor, not of the open file, hence F_GETFD here and
        // F_GETFL above.
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        // The zeros beyond the three bytes read end the string for the comparison below.
        char bytes[8] = {};
        EXPECT_EQ(read(fd, bytes, sizeof bytes), 3);
        EXPECT_EQ(std::string(bytes), "abc");
        close(fd);
    }
    std::remove(fifo_link.c_str());
    std::remove(fifo.c_str());
    std::remove(file_link.c_str());
    std::remove(file.c_str());
}

}  // namespace
