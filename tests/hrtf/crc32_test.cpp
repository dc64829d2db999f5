/*
 * Pins compute_crc32 to known check values for two ASCII strings, their lengths given without the
 * terminating zero, and to 0 for a zero-length input.
 */
#include "engine/hrtf/crc32.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Crc32, MatchesTheStandardCheckValues)
{
    const char* check = "123456789";
    EXPECT_EQ(compute_crc32(reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
    const char* fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(compute_crc32(reinterpret_cast<const uint8_t*>(fox), (int32_t)std::strlen(fox)),
              0x414FA339u);
    EXPECT_EQ(compute_crc32(reinterpret_cast<const uint8_t*>(check), 0), 0u);
}
