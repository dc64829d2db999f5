/*
 * Exercises a one-time token: make_init_token fills a 32-bit word, and check_init_token accepts it
 * once and zeroes it, so a second check fails. A refused token keeps its value.
 */
#include "engine/render/init_token.h"

#include <gtest/gtest.h>

#include "vellamore3d/engine.h"

namespace {

TEST(InitToken, AcceptedOnceThenRefused)
{
    for (int round = 0; round < 3; ++round) {
        uint32_t token = 0;
        ASSERT_EQ(make_init_token(&token), 0);
        // The mask rules hold for the value with the XOR undone, not for the stored word.
        const uint32_t t = token ^ INIT_TOKEN_XOR_MASK;
        EXPECT_EQ(t & INIT_TOKEN_SET_MASK, INIT_TOKEN_SET_MASK);
        EXPECT_EQ(t & ~INIT_TOKEN_KEEP_MASK, 0u);

        EXPECT_EQ(check_init_token(&token), 0);
        EXPECT_EQ(token, 0u);
        EXPECT_EQ(check_init_token(&token), INIT_REQUIRED);
        EXPECT_EQ(token, 0u);
    }
}

TEST(InitToken, DamagedTokensAreRefusedAndKept)
{
    uint32_t made = 0;
    ASSERT_EQ(make_init_token(&made), 0);
    // x & (0 - x) isolates the lowest one bit, for example 12 gives 4, so each flip breaks a
    // single mask rule.
    const uint32_t lowest_set_bit = INIT_TOKEN_SET_MASK & (0u - INIT_TOKEN_SET_MASK);
    const uint32_t outside_keep = ~INIT_TOKEN_KEEP_MASK & (0u - ~INIT_TOKEN_KEEP_MASK);
    for (uint32_t flip : {lowest_set_bit, outside_keep, lowest_set_bit | outside_keep}) {
        uint32_t token = made ^ flip;
        EXPECT_EQ(check_init_token(&token), INIT_REQUIRED) << std::hex << flip;
        EXPECT_EQ(token, made ^ flip);
    }
    // The unflipped value still passes, so the refusals above come from the flipped bits.
    uint32_t token = made;
    EXPECT_EQ(check_init_token(&token), 0);
}

TEST(InitToken, NullToken)
{
    EXPECT_EQ(make_init_token(nullptr), NULL_ARGUMENT);
    EXPECT_EQ(check_init_token(nullptr), NULL_ARGUMENT);
}

}  // namespace
