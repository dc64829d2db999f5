/*
 * Manages each instance's parameter values, a heap array of kParamCount floats that hangs on
 * effect_data from CreateCallback to ReleaseCallback. The parameter callbacks check both the index
 * and the array before they touch a value.
 */
#include "plugin/unity/effect_callbacks.h"

#include <cstdlib>

#include "plugin/unity/effect_definition.h"

static float* instance_values(EffectState* state)
{
    return static_cast<float*>(state->effect_data);
}

static bool valid_index(int32_t index)
{
    return index >= 0 && index < kParamCount;
}

int32_t CreateCallback(EffectState* state)
{
    float* values = static_cast<float*>(std::calloc(kParamCount, sizeof(float)));
    state->effect_data = values;
    if (values == nullptr)
        return kCallbackUnsupported;
    LoadParameterDefaults(values);
    return kCallbackOk;
}

int32_t ReleaseCallback(EffectState* state)
{
    // free accepts null, so an instance whose creation failed is released the same way. With the
    // pointer cleared, later parameter calls answer kCallbackUnsupported.
    std::free(state->effect_data);
    state->effect_data = nullptr;
    return kCallbackOk;
}

int32_t SetFloatParameterCallback(EffectState* state, int32_t index, float value)
{
    if (!valid_index(index) || instance_values(state) == nullptr)
        return kCallbackUnsupported;
    // Stored as given; the definition's range of 0 to 1 is not applied here.
    instance_values(state)[index] = value;
    return kCallbackOk;
}

int32_t GetFloatParameterCallback(EffectState* state, int32_t index, float* value, char* value_text)
{
    if (!valid_index(index) || instance_values(state) == nullptr)
        return kCallbackUnsupported;
    if (value != nullptr)
        *value = instance_values(state)[index];
    if (value_text != nullptr)
        value_text[0] = '\0';
    return kCallbackOk;
}

int32_t GetFloatBufferCallback(EffectState*, const char*, float*, int32_t)
{
    return kCallbackOk;
}
