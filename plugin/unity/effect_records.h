/*
 * Fixes the memory layout shared with the host and checks it at compile time. The host passes an
 * EffectState to the callbacks: its effect_data holds the plugin's own values, its
 * spatializer_data points to the matrices of the block. An EffectDefinition goes the other way and
 * carries the callback pointers and the parameter records. A field that moves away from its offset
 * stops the build at the checks at the end.
 */
#ifndef VM3D_PLUGIN_UNITY_EFFECT_RECORDS_H
#define VM3D_PLUGIN_UNITY_EFFECT_RECORDS_H

// The records that cross the game engine's native audio plugin boundary,
// laid out as that interface fixes them (little-endian, 64-bit pointers).
// Only the fields this plugin reads or writes are named; the bytes between
// them belong to the host and are never touched.

#include <cstddef>
#include <cstdint>

struct SpatializerData;

// Passed to every callback. A host of the interface version this plugin
// speaks hands over at least kMinEffectStateSize bytes.
struct EffectState {
    // ProcessCallback tests this before it relies on later fields, since a shorter record may end
    // before them.
    uint32_t structure_size;
    uint8_t reserved_4[28];
    // Offset 4 + 28 = 32. Set by CreateCallback, freed and cleared by ReleaseCallback; null means
    // there are no values to read.
    void* effect_data;  // the instance's parameter values
    uint8_t reserved_40[16];
    // Offset 32 + 8 + 16 = 56. May be null, and an instance with parameter values then renders
    // silence.
    SpatializerData* spatializer_data;
    uint8_t reserved_64[4];
    // Below kInterfaceVersion, an instance with parameter values renders silence.
    uint32_t host_api_version;
    uint8_t reserved_72[8];
};

// The transforms of one spatialized block: 4 x 4 matrices stored column after
// column, the translation in elements 12, 13 and 14. The listener matrix maps
// world into listener coordinates.
struct SpatializerData {
    // ProcessCallback inverts this to find the listener: without rotation, a translation of (-1,
    // 0, 2) puts the listener at (1, 0, -2).
    float listener_matrix[16];
    // Only the translation is read, and it is taken as the source's position without inversion.
    float source_matrix[16];
};

// The records form an array indexed by EffectParameter, so the size of 64 bytes is also the step
// from one parameter to the next.
struct ParameterDefinition {
    char name[16];  // NUL-terminated
    char unit[16];  // NUL-terminated
    const char* description;
    float min;
    float max;
    // LoadParameterDefaults copies this into the values of a new instance.
    float default_value;
    float display_scale;
    float display_exponent;
    // Spells out bytes 60 to 63, which the 8-byte alignment of the description pointer would add
    // anyway.
    uint8_t padding[4];
};

using CreateCallbackFn = int32_t (*)(EffectState* state);
using ReleaseCallbackFn = int32_t (*)(EffectState* state);
using ResetCallbackFn = int32_t (*)(EffectState* state);
using ProcessCallbackFn = int32_t (*)(EffectState* state, float* in, float* out, uint32_t length,
                                      int32_t in_channels, int32_t out_channels);
using SetPositionCallbackFn = int32_t (*)(EffectState* state, uint32_t position);
using SetFloatParameterCallbackFn = int32_t (*)(EffectState* state, int32_t index, float value);
using GetFloatParameterCallbackFn = int32_t (*)(EffectState* state, int32_t index, float* value,
                                                char* value_text);
using GetFloatBufferCallbackFn = int32_t (*)(EffectState* state, const char* name, float* buffer,
                                             int32_t count);

// Filled by FillEffectDefinition. The reset and set_position callbacks stay null in this plugin's
// record.
struct EffectDefinition {
    uint32_t structure_size;
    uint32_t parameter_definition_size;
    uint32_t api_version;
    uint32_t plugin_version;
    // Stays 0 from the clearing in FillEffectDefinition.
    uint32_t channels;
    // One more than the highest index defined; 0 when the parameter records could not be
    // allocated.
    uint32_t parameter_count;
    uint64_t flags;
    char name[32];  // NUL-terminated
    CreateCallbackFn create;
    ReleaseCallbackFn release;
    ResetCallbackFn reset;
    ProcessCallbackFn process;
    SetPositionCallbackFn set_position;
    // Allocated by DefineEffectParameters; null when that fails, with parameter_count at 0.
    ParameterDefinition* parameter_definitions;
    SetFloatParameterCallbackFn set_float_parameter;
    GetFloatParameterCallbackFn get_float_parameter;
    GetFloatBufferCallbackFn get_float_buffer;
};

// The name ends at byte 64 and nine 8-byte pointers follow: 64 + 9 x 8 = 136.
constexpr uint32_t kEffectDefinitionSize = 136;
constexpr uint32_t kParameterDefinitionSize = 64;
constexpr uint32_t kMinEffectStateSize = 80;
// Used in two ways: written into the definition, and compared as a plain integer with
// host_api_version, so a higher host version is accepted.
constexpr uint32_t kInterfaceVersion = 0x010300;
constexpr uint32_t kPluginVersion = 0x010000;
// A single bit, ORed into flags so that other bits would survive.
constexpr uint64_t kSpatializerFlag = 2;

// The interface's two callback results.
constexpr int32_t kCallbackOk = 0;
// Covers a failed allocation and missing parameter values as well as a bad index.
constexpr int32_t kCallbackUnsupported = 1;

static_assert(sizeof(void*) == 8, "the records assume 64-bit pointers");

// Checked field by field, because the total size alone would not notice two fields of equal size
// that changed places.
static_assert(offsetof(EffectState, structure_size) == 0, "effect state layout");
static_assert(offsetof(EffectState, effect_data) == 32, "effect state layout");
static_assert(offsetof(EffectState, spatializer_data) == 56, "effect state layout");
static_assert(offsetof(EffectState, host_api_version) == 68, "effect state layout");
static_assert(sizeof(EffectState) == kMinEffectStateSize, "effect state size");

// Sixteen 4-byte floats put the second matrix at 64 and the end at 128.
static_assert(offsetof(SpatializerData, listener_matrix) == 0, "spatializer data layout");
static_assert(offsetof(SpatializerData, source_matrix) == 64, "spatializer data layout");
static_assert(sizeof(SpatializerData) == 128, "spatializer data size");

static_assert(offsetof(ParameterDefinition, name) == 0, "parameter definition layout");
static_assert(offsetof(ParameterDefinition, unit) == 16, "parameter definition layout");
static_assert(offsetof(ParameterDefinition, description) == 32, "parameter definition layout");
static_assert(offsetof(ParameterDefinition, min) == 40, "parameter definition layout");
static_assert(offsetof(ParameterDefinition, max) == 44, "parameter definition layout");
static_assert(offsetof(ParameterDefinition, default_value) == 48, "parameter definition layout");
static_assert(offsetof(ParameterDefinition, display_scale) == 52, "parameter definition layout");
static_assert(offsetof(ParameterDefinition, display_exponent) == 56, "parameter definition layout");
static_assert(sizeof(ParameterDefinition) == kParameterDefinitionSize, "parameter definition size");

// Six 32-bit fields fill bytes 0 to 23, flags 24 to 31 and the name 32 to 63; from 64 on, a
// pointer stands every 8 bytes.
static_assert(offsetof(EffectDefinition, structure_size) == 0, "effect definition layout");
static_assert(offsetof(EffectDefinition, parameter_definition_size) == 4,
              "effect definition layout");
static_assert(offsetof(EffectDefinition, api_version) == 8, "effect definition layout");
static_assert(offsetof(EffectDefinition, plugin_version) == 12, "effect definition layout");
static_assert(offsetof(EffectDefinition, channels) == 16, "effect definition layout");
static_assert(offsetof(EffectDefinition, parameter_count) == 20, "effect definition layout");
static_assert(offsetof(EffectDefinition, flags) == 24, "effect definition layout");
static_assert(offsetof(EffectDefinition, name) == 32, "effect definition layout");
static_assert(offsetof(EffectDefinition, create) == 64, "effect definition layout");
static_assert(offsetof(EffectDefinition, release) == 72, "effect definition layout");
static_assert(offsetof(EffectDefinition, reset) == 80, "effect definition layout");
static_assert(offsetof(EffectDefinition, process) == 88, "effect definition layout");
static_assert(offsetof(EffectDefinition, set_position) == 96, "effect definition layout");
static_assert(offsetof(EffectDefinition, parameter_definitions) == 104, "effect definition layout");
static_assert(offsetof(EffectDefinition, set_float_parameter) == 112, "effect definition layout");
static_assert(offsetof(EffectDefinition, get_float_parameter) == 120, "effect definition layout");
static_assert(offsetof(EffectDefinition, get_float_buffer) == 128, "effect definition layout");
static_assert(sizeof(EffectDefinition) == kEffectDefinitionSize, "effect definition size");

#endif
