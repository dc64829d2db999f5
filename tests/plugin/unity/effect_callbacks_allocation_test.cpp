// An effect instance whose parameter values cannot be allocated: the create
// callback says so, and the other callbacks never reach for the values.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "plugin/unity/effect_callbacks.h"
#include "plugin/unity/effect_definition.h"
#include "plugin/unity/effect_records.h"
#include "tests/support/replaced_allocators.h"

namespace {
// Raised only around the CreateCallback call below, so a calloc of the same shape made at another
// time still gets its memory.
bool g_armed = false;
}  // namespace

// While armed, this program's calloc refuses the instance's three floats.
extern "C" __attribute__((no_sanitize_address, no_sanitize_undefined)) void* calloc(size_t count,
                                                                                    size_t size)
{
    // Count and size are compared separately: (3, 4) is refused while armed, but the same 12 bytes
    // asked for as (1, 12) would be served.
    if (g_armed && count == kParamCount && size == sizeof(float))
        return nullptr;
    return vm3d_test::replaced_calloc(count, size);
}

namespace {

TEST(EffectCallbacks, RefusedInstanceAllocationFailsCreationAndPassesBlocksThrough)
{
    SpatializerData spatial;
    std::memset(&spatial, 0, sizeof(spatial));
    EffectState state;
    std::memset(&state, 0, sizeof(state));
    state.structure_size = kMinEffectStateSize;
    state.host_api_version = kInterfaceVersion;
    state.spatializer_data = &spatial;
    state.effect_data = &spatial;  // a stale pointer the callback must overwrite

    g_armed = true;
    const int32_t created = CreateCallback(&state);
    // Disarmed before the first expectation, so nothing the test framework allocates can be
    // refused.
    g_armed = false;
    EXPECT_EQ(created, kCallbackUnsupported);
    EXPECT_EQ(state.effect_data, nullptr);

    // Sentinels that a refused get must leave as they are, through all three rounds.
    float value = -1.0f;
    char text[8] = "x";
    // Every index here is in range, so the refusal stems from the missing values and not from a
    // bad index.
    for (int32_t index = 0; index < kParamCount; ++index) {
        EXPECT_EQ(SetFloatParameterCallback(&state, index, 1.0f), kCallbackUnsupported);
        EXPECT_EQ(GetFloatParameterCallback(&state, index, &value, text), kCallbackUnsupported);
    }
    EXPECT_EQ(value, -1.0f);
    EXPECT_STREQ(text, "x");

    constexpr uint32_t kFrames = 64;
    std::vector<float> in(2 * kFrames);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.01f * static_cast<float>(i) - 0.3f;
    // Four floats more than the 128 of the block: a write past its end shows as a changed 7. The
    // input runs from -0.3 to about 0.97, so no copied sample can pass for the fill value.
    std::vector<float> out(2 * kFrames + 4, 7.0f);
    EXPECT_EQ(ProcessCallback(&state, in.data(), out.data(), kFrames, 2, 2), kCallbackOk);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i < in.size() ? in[i] : 7.0f) << "float " << i;

    // Creation left no effect data, so release has to accept a null pointer and still answer
    // success.
    EXPECT_EQ(ReleaseCallback(&state), kCallbackOk);
    EXPECT_EQ(state.effect_data, nullptr);
}

}  // namespace
