#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/whole_file.h"

namespace {

std::string temp_path(const char* name)
{
    return std::string(::testing::TempDir()) + "vm3d_whole_file_" + std::to_string(getpid()) + "_" +
           name;
}

TEST(WholeFile, ReadsEveryByteOfAFile)
{
    const std::string path = temp_path("bytes.bin");
    std::vector<uint8_t> bytes(70000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>((i * 131u) ^ (i >> 8));
    bytes[5] = 0x1a;  // a text-mode end-of-file byte must not end a binary read
    bytes[6] = '\r';
    bytes[7] = '\n';
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);

    uint8_t* data = nullptr;
    int32_t size = -1;
    ASSERT_EQ(platform_read_whole_file(path.c_str(), &data, &size), PLATFORM_FILE_OK);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(size, static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), bytes);
    EXPECT_EQ(platform_file_opens(path.c_str()), 1);
    platform_free_file_block(data);
    std::remove(path.c_str());
}

TEST(WholeFile, FailuresHoldNothing)
{
    const std::string empty = temp_path("empty.bin");
    FILE* f = std::fopen(empty.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const std::string missing = temp_path("missing/none.bin");

    struct Case {
        std::string path;
        platform_file_status status;
        int opens;
    };
    const Case cases[] = {
        {missing, PLATFORM_FILE_OPEN_FAILED, 0},
        {empty, PLATFORM_FILE_NO_SIZE, 1},
        {std::string(::testing::TempDir()), PLATFORM_FILE_NO_SIZE, 1},  // a folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        uint8_t* data = reinterpret_cast<uint8_t*>(&f);
        int32_t size = -1;
        EXPECT_EQ(platform_read_whole_file(c.path.c_str(), &data, &size), c.status);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(platform_file_opens(c.path.c_str()), c.opens);
    }
    std::remove(empty.c_str());
}

}  // namespace
