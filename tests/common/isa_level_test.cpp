#include "engine/common/isa_level.h"

#include <gtest/gtest.h>

namespace {

// VM3D_ISA can only narrow what the machine supports; an unknown or absent
// name leaves it.
TEST(IsaLevel, EnvironmentNameOnlyNarrows)
{
    struct Case {
        int32_t supported;
        const char* requested;
        int32_t expected;
    };
    const Case cases[] = {
        {ISA_AVX2, nullptr, ISA_AVX2}, {ISA_AVX2, "sse2", ISA_SSE2}, {ISA_AVX2, "avx", ISA_AVX},
        {ISA_AVX2, "avx2", ISA_AVX2},  {ISA_AVX, "avx2", ISA_AVX},   {ISA_SSE2, "avx", ISA_SSE2},
        {ISA_AVX2, "AVX2", ISA_AVX2},  {ISA_AVX2, "", ISA_AVX2},     {ISA_AVX, "avx512", ISA_AVX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isa_level_limited(c.supported, c.requested), c.expected)
            << c.supported << " " << (c.requested ? c.requested : "(none)");
}

}  // namespace
