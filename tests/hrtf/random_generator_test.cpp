#include "engine/hrtf/random_generator.h"

#include <gtest/gtest.h>

#include <vector>

#include "vellamore3d/engine.h"

namespace {

std::vector<uint32_t> draws(int32_t seed, int count)
{
    random_generator g{};
    g.state = seed;
    std::vector<uint32_t> out;
    out.push_back(random_next(&g.last_output, &g.state, g.table, 1));
    while (static_cast<int>(out.size()) < count)
        out.push_back(random_next(&g.last_output, &g.state, g.table, 0));
    return out;
}

}  // namespace

// Initialising takes 8 + 32 steps and each draw one more, so after the
// initialising call and 9959 draws the state is the 10000th value of the
// minimal standard sequence from 1, whose published value is 1043618065.
TEST(RandomGenerator, StateFollowsTheMinimalStandardSequence)
{
    random_generator g{};
    g.state = 1;
    random_next(&g.last_output, &g.state, g.table, 1);
    for (int i = 0; i < 9959; ++i)
        random_next(&g.last_output, &g.state, g.table, 0);
    EXPECT_EQ(g.state, 1043618065);
}

// Worked through by hand: from seed 1 the warm-up ends at 1457850878, the
// table holds next^9(1) = 1458777923 ... next^40(1) = 784558821 in slot 31,
// so the first slot is 31 - floor(32 * 784558821 / (2^31 - 1)) = 31 - 11 = 20,
// and each later slot comes from the previous output. The fallback seed of
// the data file scrambler is worked the same way.
TEST(RandomGenerator, FirstDrawsMatchValuesWorkedOutByHand)
{
    struct Case {
        int32_t seed;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {1, {893351816u, 197493099u, 1624379149u, 1137522503u}},
        {HRTF_FALLBACK_SEED, {1257141789u, 204541846u, 1121384775u, 11940300u, 469181887u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        EXPECT_EQ(draws(c.seed, static_cast<int>(c.expected.size())), c.expected);
    }
}

TEST(RandomGenerator, FirstOutputIsTheSlotChosenFromTableEntry31)
{
    random_generator g{};
    g.state = 1;
    const uint32_t first = random_next(&g.last_output, &g.state, g.table, 1);
    // Slot 20 gave the output and now holds the next step of the sequence.
    EXPECT_EQ(first, 893351816u);
    EXPECT_EQ(g.last_output, first);
    EXPECT_EQ(g.table[20], static_cast<uint32_t>(g.state));
    EXPECT_EQ(g.table[31], 784558821u);
}

TEST(RandomGenerator, DegenerateSeedsGiveZerosForever)
{
    for (int32_t seed : {0, 2147483647}) {
        SCOPED_TRACE(seed);
        for (uint32_t v : draws(seed, 50))
            EXPECT_EQ(v, 0u);
    }
}

TEST(RandomGenerator, RestartRepeatsTheSequenceAndStaysInRange)
{
    const std::vector<uint32_t> a = draws(20121212, 5000);
    EXPECT_EQ(a, draws(20121212, 5000));
    for (uint32_t v : a) {
        ASSERT_GE(v, 1u);
        ASSERT_LE(v, 2147483646u);
    }
    EXPECT_NE(a, draws(20121213, 5000));
}
