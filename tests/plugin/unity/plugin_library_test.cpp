// The effect definition and the parameter callbacks as the game engine sees
// them through the shared library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/plugin/unity/fake_unity_host.h"

namespace {

using namespace fake_unity;

// Fetches the raw definition before each test. A failed assertion in SetUp keeps the test body
// from running, so the tests use definition_ without a null check. The library stays loaded for
// the whole program, so they share one definition and only read it.
class PluginLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Library::get().loaded()) << Library::get().error();
        ASSERT_NE(Library::get().definitions, nullptr);
        definition_ = effect_definition();
        ASSERT_NE(definition_, nullptr);
    }
    const uint8_t* definition_ = nullptr;
};

// A text field: the text, then NUL bytes to the end of the field.
void expect_text_field(const uint8_t* field, size_t size, const std::string& text)
{
    // The text must leave room for at least one NUL. A failure here returns from this helper only;
    // the calling test goes on.
    ASSERT_LT(text.size(), size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field), text.size()), text);
    for (size_t i = text.size(); i < size; ++i)
        EXPECT_EQ(field[i], 0) << "byte " << i << " after \"" << text << "\"";
}

TEST_F(PluginLibrary, DefinitionHoldsEveryFieldAtItsOffset)
{
    // Repeated calls must hand out the same array and the same record, the one the fixture already
    // fetched.
    void** first = nullptr;
    void** second = nullptr;
    EXPECT_EQ(Library::get().definitions(&first), 1);
    EXPECT_EQ(Library::get().definitions(&second), 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first[0], second[0]);
    EXPECT_EQ(first[0], definition_);

    // The first two words are the records' own sizes and must agree with kDefSize and kParSize.
    const struct {
        size_t offset;
        uint32_t value;
    } words[] = {{kDefStructureSize, 136},      {kDefParameterSize, 64}, {kDefApiVersion, 0x010300},
                 {kDefPluginVersion, 0x010000}, {kDefChannels, 0},       {kDefParameterCount, 3}};
    for (const auto& w : words)
        EXPECT_EQ(read_at<uint32_t>(definition_, w.offset), w.value) << "offset " << w.offset;
    // Read as 64 bits, so a stray bit in bytes 28 to 31 would fail as well.
    EXPECT_EQ(read_at<uint64_t>(definition_, kDefFlags), 2u);
    expect_text_field(definition_ + kDefName, 32, "Vellamore3D Audio");

    // Null is checked as strictly as non-null: the reset and set-position slots must be empty,
    // since a host can tell from them that there is nothing to call.
    const struct {
        size_t offset;
        bool set;
    } pointers[] = {{kDefCreate, true},   {kDefRelease, true},      {kDefReset, false},
                    {kDefProcess, true},  {kDefSetPosition, false}, {kDefParameters, true},
                    {kDefSetFloat, true}, {kDefGetFloat, true},     {kDefGetBuffer, true}};
    for (const auto& p : pointers)
        EXPECT_EQ(read_at<void*>(definition_, p.offset) != nullptr, p.set) << "offset " << p.offset;
}

TEST_F(PluginLibrary, ParameterRecordsHoldEveryFieldAtItsOffset)
{
    const uint8_t* records = read_at<const uint8_t*>(definition_, kDefParameters);
    ASSERT_NE(records, nullptr);
    const struct {
        const char* name;
        const char* description;
    } parameters[] = {{"SoundSource ID", "Audio source ID"},
                      {"SoundSource RY", "Audio source ready"},
                      {"3D Toggle", "Use VM3D"}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(parameters[i].name);
        // The stride is the full 64 bytes, padding included, so the third record starts at byte
        // 128.
        const uint8_t* record = records + i * kParSize;
        expect_text_field(record + kParName, 16, parameters[i].name);
        expect_text_field(record + kParUnit, 16, "");
        const char* description = read_at<const char*>(record, kParDescription);
        ASSERT_NE(description, nullptr);
        EXPECT_STREQ(description, parameters[i].description);
        const struct {
            size_t offset;
            float value;
        } floats[] = {{kParMin, 0.0f},
                      {kParMax, 1.0f},
                      {kParDefault, 1.0f},
                      {kParDisplayScale, 1.0f},
                      {kParDisplayExponent, 1.0f}};
        for (const auto& f : floats)
            EXPECT_EQ(read_at<float>(record, f.offset), f.value) << "offset " << f.offset;
        // The five floats end at 40 + 5 * 4 = 60; the last four bytes fill the record up to a
        // multiple of the description pointer's 8-byte alignment.
        EXPECT_EQ(read_at<uint32_t>(record, 60), 0u) << "padding";
    }
}

TEST_F(PluginLibrary, ParameterCallbacksStoreAndAnswerInRangeIndexesOnly)
{
    Instance instance(definition_);
    Instance other(definition_);
    ASSERT_EQ(instance.create_result(), 0);
    float expected[3] = {1.0f, 1.0f, 1.0f};  // a fresh instance holds the defaults

    // Refused indexes stand before and between the accepted ones, and all three values are read
    // back after each step, so a refused set that wrote anywhere would show. After {2, 0.0} the
    // values are 1, 1, 0; after {0, 5.0} they are 5, 1, 0, so a value above the declared maximum
    // of 1 is stored unclamped.
    const struct {
        int32_t index;
        float value;
        int32_t result;
    } steps[] = {{3, 0.5f, 1}, {-1, 0.5f, 1},  {INT32_MIN, 0.5f, 1}, {2, 0.0f, 0},
                 {0, 5.0f, 0}, {1, 0.999f, 0}, {4, 0.25f, 1},        {1, 1.0f, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.index);
        EXPECT_EQ(instance.set(step.index, step.value), step.result);
        // Only accepted steps may touch the array: INT32_MIN or 4 would index outside it.
        if (step.result == 0)
            expected[step.index] = step.value;
        for (int32_t i = 0; i < 3; ++i) {
            // Both outputs start with junk, so a get that succeeds must write the value and empty
            // the text.
            float value = -99.0f;
            char text[8] = "xyz";
            EXPECT_EQ(instance.get(i, &value, text), 0);
            EXPECT_EQ(value, expected[i]) << "parameter " << i;
            EXPECT_STREQ(text, "");
        }
    }

    // A refused get leaves both outputs alone, unlike a successful one, which clears the text.
    for (int32_t index : {3, -1}) {
        float value = -99.0f;
        char text[8] = "xyz";
        EXPECT_EQ(instance.get(index, &value, text), 1);
        EXPECT_EQ(value, -99.0f);
        EXPECT_STREQ(text, "xyz");
    }
    // Either output may be null; the call still succeeds.
    EXPECT_EQ(instance.get(2, nullptr, nullptr), 0);

    // Each instance has its own values.
    float value = 0.0f;
    // Created before the sets above, it still answers 1 where the first instance now holds 5.
    EXPECT_EQ(other.get(0, &value, nullptr), 0);
    EXPECT_EQ(value, 1.0f);

    // The buffer callback answers success for an arbitrary name yet writes nothing, so the four
    // sentinels stay.
    float buffer[4] = {3.0f, 3.0f, 3.0f, 3.0f};
    EXPECT_EQ(instance.get_buffer("anything", buffer, 4), 0);
    for (float b : buffer)
        EXPECT_EQ(b, 3.0f);
}

}  // namespace
