/*
 * Builds the record that describes the effect to the host and hands it out through an exported
 * function. FillEffectDefinition clears the record and sets its fixed fields, then
 * DefineEffectParameters allocates the parameter records, which DefineParameter fills one at a
 * time. LoadParameterDefaults runs the same parameter code on a scratch record, so a new instance
 * starts from the defaults the host is told.
 */
#include "plugin/unity/effect_definition.h"

#include <cstdlib>
#include <cstring>

#include "plugin/unity/effect_callbacks.h"

static const char kEffectName[] = "Vellamore3D Audio";

// Both sizes include the NUL, so copy_text never cuts this name.
static_assert(sizeof(kEffectName) <= sizeof(EffectDefinition::name), "effect name fits");

// Copies text into a fixed field, cut so the terminating NUL always fits.
static void copy_text(char* field, size_t field_size, const char* text)
{
    size_t length = std::strlen(text);
    // A 16-byte field takes 15 characters: a text of 20 is cut to 15 and the NUL goes to index 15.
    // field_size must be at least 1, or the subtraction wraps around.
    if (length > field_size - 1)
        length = field_size - 1;
    std::memcpy(field, text, length);
    field[length] = '\0';
}

static char* copy_of(const char* text)
{
    size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

void FillEffectDefinition(EffectDefinition* definition)
{
    // Must come first: the parameter code ORs into flags and only ever raises parameter_count, so
    // both have to start at 0.
    std::memset(definition, 0, sizeof(*definition));
    copy_text(definition->name, sizeof(definition->name), kEffectName);
    definition->create = CreateCallback;
    definition->release = ReleaseCallback;
    definition->reset = nullptr;
    definition->process = ProcessCallback;
    definition->set_position = nullptr;
    definition->set_float_parameter = SetFloatParameterCallback;
    definition->get_float_parameter = GetFloatParameterCallback;
    definition->get_float_buffer = GetFloatBufferCallback;
    definition->structure_size = kEffectDefinitionSize;
    definition->parameter_definition_size = kParameterDefinitionSize;
    definition->api_version = kInterfaceVersion;
    definition->plugin_version = kPluginVersion;
    DefineEffectParameters(definition);
}

int32_t DefineEffectParameters(EffectDefinition* definition)
{
    definition->parameter_definitions =
        static_cast<ParameterDefinition*>(std::calloc(kParamCount, sizeof(ParameterDefinition)));
    if (definition->parameter_definitions == nullptr)
        return 0;
    DefineParameter(definition, "SoundSource ID", kParamSourceId, "Audio source ID");
    DefineParameter(definition, "SoundSource RY", kParamSourceReady, "Audio source ready");
    DefineParameter(definition, "3D Toggle", kParamToggle, "Use VM3D");
    definition->flags |= kSpatializerFlag;
    return kParamCount;
}

void DefineParameter(EffectDefinition* definition, const char* name, int32_t index,
                     const char* description)
{
    ParameterDefinition* parameter = &definition->parameter_definitions[index];
    copy_text(parameter->name, sizeof(parameter->name), name);
    copy_text(parameter->unit, sizeof(parameter->unit), "");
    // A heap copy even of a literal, so that LoadParameterDefaults can free each description; null
    // when memory runs out, which free accepts.
    parameter->description = copy_of(description != nullptr ? description : name);
    parameter->min = 0.0f;
    parameter->max = 1.0f;
    parameter->default_value = 1.0f;
    parameter->display_scale = 1.0f;
    parameter->display_exponent = 1.0f;
    // Indexes 0, 1 and 2 raise the count to 1, 2 and 3; defining one of them again leaves it
    // alone.
    if (definition->parameter_count < static_cast<uint32_t>(index) + 1)
        definition->parameter_count = static_cast<uint32_t>(index) + 1;
}

void LoadParameterDefaults(float* values)
{
    EffectDefinition scratch;
    std::memset(&scratch, 0, sizeof(scratch));
    // A failure here means the records were not allocated, so nothing needs freeing. values keeps
    // its earlier contents, which are calloc's zeros when CreateCallback calls.
    if (DefineEffectParameters(&scratch) != kParamCount)
        return;
    for (int32_t i = 0; i < kParamCount; ++i)
        values[i] = scratch.parameter_definitions[i].default_value;
    // The descriptions go before the records that hold their pointers.
    for (int32_t i = 0; i < kParamCount; ++i)
        std::free(const_cast<char*>(scratch.parameter_definitions[i].description));
    std::free(scratch.parameter_definitions);
}

// Built on the first request; its parameter records and description copies
// live until the library is unloaded.
static EffectDefinition g_definition;
// Static, because the caller keeps only the address of this array.
static EffectDefinition* g_definition_pointers[1];
static int32_t g_effect_count = 0;

extern "C" int32_t UnityGetAudioEffectDefinitions(EffectDefinition*** definitions)
{
    // The count doubles as the mark that the record is built; filling it again would lose the
    // earlier parameter allocations.
    if (g_effect_count == 0) {
        g_effect_count = 1;
        FillEffectDefinition(&g_definition);
    }
    g_definition_pointers[0] = &g_definition;
    if (definitions != nullptr)
        *definitions = g_definition_pointers;
    return g_effect_count;
}
