#ifndef VM3D_PLUGIN_UNITY_EFFECT_DEFINITION_H
#define VM3D_PLUGIN_UNITY_EFFECT_DEFINITION_H

// The one effect the library offers the game engine, "Vellamore3D Audio": a
// spatializer with three float parameters, built once on the first request
// and kept until the library is unloaded.

#include <cstdint>

#include "plugin/unity/effect_records.h"

// Index of each parameter in the definition and in an instance's values.
enum EffectParameter : int32_t {
    kParamSourceId = 0,     // float key of the bound source; 1.0 renders silence
    kParamSourceReady = 1,  // the instance processes only while it is 1.0
    kParamToggle = 2,       // 0.0 leaves the output untouched
    kParamCount = 3,
};

// Clears the definition, then writes its name, callbacks, sizes, versions and
// parameters.
void FillEffectDefinition(EffectDefinition* definition);

// Allocates the three parameter records into the definition, defines them and
// sets the spatializer flag; answers the parameter count (0 when the records
// cannot be allocated, which leaves the definition without parameters).
int32_t DefineEffectParameters(EffectDefinition* definition);

// Writes parameter `index` (inside the allocated records): the name cut to 15
// characters, an empty unit, a newly allocated copy of the description (of the
// name when description is null), range 0 to 1, default 1, display scale and
// exponent 1; raises the parameter count to index + 1 when it is below that.
void DefineParameter(EffectDefinition* definition, const char* name, int32_t index,
                     const char* description);

// values[i] = the default of parameter i, for the three parameters.
void LoadParameterDefaults(float* values);

extern "C" {
// Stores the address of an array of effect definition pointers through
// `definitions` (when it is not null) and answers the number of effects, 1.
__attribute__((visibility("default"))) int32_t UnityGetAudioEffectDefinitions(
    EffectDefinition*** definitions);
}

#endif
