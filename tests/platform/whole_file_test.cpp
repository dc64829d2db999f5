/*
 * Checks reading a whole file into a block that the caller releases, and the separate question of
 * whether a path opens. The first test compares the contents byte for byte, directly and through a
 * link; the second checks that each kind of failure has its own status and resets both outputs.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/whole_file.h"
#include "tests/support/fifo_watchdog.h"

namespace {

std::string temp_path(const char* name)
{
    return std::string(::testing::TempDir()) + "vm3d_whole_file_" + std::to_string(getpid()) + "_" +
           name;
}

TEST(WholeFile, ReadsEveryByteOfAFile)
{
    const std::string path = temp_path("bytes.bin");
    // 70000 is more than 65535, so a size kept in 16 bits would come out wrong.
    std::vector<uint8_t> bytes(70000);
    // The product alone repeats its low byte every 256 positions; mixing in i >> 8 makes
    // neighbouring blocks differ, for example 0 at index 0 but 1 at index 256, so a repeated or
    // misplaced block shows.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>((i * 131u) ^ (i >> 8));
    bytes[5] = 0x1a;  // a text-mode end-of-file byte must not end a binary read
    bytes[6] = '\r';
    bytes[7] = '\n';
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);

    // a link to a regular file reads as the file itself
    const std::string link = temp_path("bytes_link.bin");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    for (const std::string& name : {path, link}) {
        SCOPED_TRACE(name);
        uint8_t* data = nullptr;
        int32_t size = -1;
        ASSERT_EQ(platform_read_whole_file(name.c_str(), &data, &size), PLATFORM_FILE_OK);
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(size, static_cast<int32_t>(bytes.size()));
        EXPECT_EQ(std::vector<uint8_t>(data, data + size), bytes);
        EXPECT_EQ(platform_file_opens(name.c_str()), 1);
        // Released only after the comparison, and once per pass, since each read hands out its own
        // block.
        platform_free_file_block(data);
    }
    std::remove(link.c_str());
    std::remove(path.c_str());
}

TEST(WholeFile, FailuresHoldNothing)
{
    const std::string empty = temp_path("empty.bin");
    FILE* f = std::fopen(empty.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const std::string missing = temp_path("missing/none.bin");
    // a FIFO without a writer: a blocking open of it would wait for ever
    const std::string fifo = temp_path("fifo");
    const std::string fifo_link = temp_path("fifo_link");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(fifo.c_str(), fifo_link.c_str()), 0);

    struct Case {
        std::string path;
        platform_file_status status;
        int opens;
    };
    // The empty file sets the two answers apart: it opens, so the last column is 1, yet the read
    // fails for want of a size. The missing path fails on its folder already.
    const Case cases[] = {
        {missing, PLATFORM_FILE_OPEN_FAILED, 0},
        {empty, PLATFORM_FILE_NO_SIZE, 1},
        // only a regular file is read: a folder, a device, a FIFO and a link
        // to one do not open
        {std::string(::testing::TempDir()), PLATFORM_FILE_OPEN_FAILED, 0},
        {"/dev/null", PLATFORM_FILE_OPEN_FAILED, 0},
        {fifo, PLATFORM_FILE_OPEN_FAILED, 0},
        {fifo_link, PLATFORM_FILE_OPEN_FAILED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Any non-null address will do here, as it is never read through. With the -1 below, it
        // proves that null and 0 were written by the failing call and were not there before.
        uint8_t* data = reinterpret_cast<uint8_t*>(&f);
        int32_t size = -1;
        // No case expects PLATFORM_FILE_OK, so a status that was never stored fails the check; -1
        // does the same for the opens answer.
        platform_file_status status = PLATFORM_FILE_OK;
        int opens = -1;
        EXPECT_FALSE(vm3d_test::blocks_on_fifos({fifo}, [&] {
            // Both calls run under the FIFO check because either one could block while opening the
            // path.
            status = platform_read_whole_file(c.path.c_str(), &data, &size);
            opens = platform_file_opens(c.path.c_str());
        })) << "waited on the FIFO";
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(opens, c.opens);
    }
    // Removing a link deletes the link itself and not its target, so the FIFO needs its own call.
    std::remove(fifo_link.c_str());
    std::remove(fifo.c_str());
    std::remove(empty.c_str());
}

}  // namespace
