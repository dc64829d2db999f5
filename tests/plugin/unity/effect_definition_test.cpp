/*
 * Calls the functions that build the effect definition directly, on memory the tests own and fill
 * with known bytes first, so that a field left unwritten shows. Single parameters are defined in a
 * scratch definition, to check the text handling and the count; the complete fill runs on a record
 * full of junk. The parameter array and each description are separate heap blocks owned by whoever
 * holds the definition, and the descriptions must be freed before the array through which they are
 * reached.
 */
#include "plugin/unity/effect_definition.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/unity/effect_callbacks.h"

namespace {

// A definition with room for the three parameter records and nothing else set.
struct ScratchDefinition {
    EffectDefinition definition;
    ScratchDefinition()
    {
        // The zeroed count is the starting point for the test that watches it rise.
        std::memset(&definition, 0, sizeof(definition));
        definition.parameter_definitions = static_cast<ParameterDefinition*>(
            std::calloc(kParamCount, sizeof(ParameterDefinition)));
    }
    // Goes through all records, defined or not: calloc left the unused descriptions null, and free
    // accepts null.
    ~ScratchDefinition()
    {
        for (int i = 0; i < kParamCount; ++i)
            std::free(const_cast<char*>(definition.parameter_definitions[i].description));
        std::free(definition.parameter_definitions);
    }
};

TEST(DefineParameter, CutsTheNameAndCopiesTheDescriptionOrTheName)
{
    // The name field keeps 15 characters and a NUL: "exactly15chars!" fits whole, while the longer
    // name is cut to "a name of twent". A null description falls back to the name, but an empty
    // one stays empty.
    struct Case {
        const char* name;
        const char* description;
        const char* stored_name;
        const char* stored_description;
    };
    const Case cases[] = {
        {"SoundSource ID", "Audio source ID", "SoundSource ID", "Audio source ID"},
        {"exactly15chars!", nullptr, "exactly15chars!", "exactly15chars!"},
        {"a name of twenty-four c", "", "a name of twent", ""},
        {"", nullptr, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDefinition scratch;
        ParameterDefinition& p = scratch.definition.parameter_definitions[1];
        // No terminator is left in either field, so the comparisons hold only if DefineParameter
        // writes its own.
        std::memset(p.name, 'x', sizeof(p.name));
        std::memset(p.unit, 'x', sizeof(p.unit));
        DefineParameter(&scratch.definition, c.name, 1, c.description);
        EXPECT_STREQ(p.name, c.stored_name);
        EXPECT_STREQ(p.unit, "");
        ASSERT_NE(p.description, nullptr);
        EXPECT_STREQ(p.description, c.stored_description);
        EXPECT_NE(p.description, c.description);  // a copy, not the caller's text
        EXPECT_EQ(p.min, 0.0f);
        EXPECT_EQ(p.max, 1.0f);
        EXPECT_EQ(p.default_value, 1.0f);
        EXPECT_EQ(p.display_scale, 1.0f);
        EXPECT_EQ(p.display_exponent, 1.0f);
    }
}

TEST(DefineParameter, RaisesTheCountButNeverLowersIt)
{
    ScratchDefinition scratch;
    // The count is the highest index defined so far plus one: index 1 gives 2, index 0 leaves 2,
    // index 2 gives 3, and index 1 again leaves 3.
    const struct {
        int32_t index;
        uint32_t count_after;
    } steps[] = {{1, 2}, {0, 2}, {2, 3}, {1, 3}};
    for (const auto& step : steps) {
        ParameterDefinition& p = scratch.definition.parameter_definitions[step.index];
        std::free(const_cast<char*>(p.description));  // a redefinition makes a new copy
        DefineParameter(&scratch.definition, "p", step.index, nullptr);
        EXPECT_EQ(scratch.definition.parameter_count, step.count_after) << step.index;
    }
}

TEST(FillEffectDefinition, ClearsEveryByteItDoesNotSet)
{
    EffectDefinition definition;
    std::memset(&definition, 0xAB, sizeof(definition));
    FillEffectDefinition(&definition);
    EXPECT_EQ(definition.reset, nullptr);
    EXPECT_EQ(definition.set_position, nullptr);
    EXPECT_EQ(definition.channels, 0u);
    EXPECT_EQ(definition.flags, kSpatializerFlag);
    const size_t name_end = std::strlen(definition.name);
    EXPECT_EQ(std::string(definition.name), "Vellamore3D Audio");
    for (size_t i = name_end; i < sizeof(definition.name); ++i)
        EXPECT_EQ(definition.name[i], '\0') << i;
    EXPECT_EQ(definition.parameter_count, 3u);
    EXPECT_EQ(definition.create, &CreateCallback);
    EXPECT_EQ(definition.process, &ProcessCallback);
    for (int i = 0; i < kParamCount; ++i)
        std::free(const_cast<char*>(definition.parameter_definitions[i].description));
    std::free(definition.parameter_definitions);
}

TEST(LoadParameterDefaults, WritesEveryDefault)
{
    // None of these equals the default of 1, so an entry that is skipped shows.
    float values[kParamCount] = {-7.0f, 0.5f, 42.0f};
    LoadParameterDefaults(values);
    for (float v : values)
        EXPECT_EQ(v, 1.0f);
}

}  // namespace
