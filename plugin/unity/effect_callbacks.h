#ifndef VM3D_PLUGIN_UNITY_EFFECT_CALLBACKS_H
#define VM3D_PLUGIN_UNITY_EFFECT_CALLBACKS_H

// The callbacks of the effect. Each answers kCallbackOk, or
// kCallbackUnsupported for a parameter index outside 0 to 2; the process
// callback always answers kCallbackOk.

#include <cstdint>

#include "plugin/unity/effect_records.h"

// Allocates the instance's three parameter values, each at its default (1.0).
// When they cannot be allocated it answers kCallbackUnsupported and leaves the
// instance data null: the parameter callbacks then answer kCallbackUnsupported
// and the process callback passes its input through.
int32_t CreateCallback(EffectState* state);

// Frees the instance's parameter values.
int32_t ReleaseCallback(EffectState* state);

// Renders one block of `length` interleaved stereo frames from in into out
// through the source bound to the instance's "SoundSource ID":
// - out = in for an instance whose creation failed (no parameter values);
// - silence (length x out_channels zeros) while the instance is not ready, its
//   ID is 1.0 or not a number, either channel count is not 2, the state is
//   too short or too old or carries no spatializer data, or the bound source's
//   block length is not `length`;
// - out untouched while the ID is unbound or "3D Toggle" is 0.0;
// - otherwise out = in, and the source, posed from the listener and source
//   matrices, spatializes out in place (a null binding only prints a line).
int32_t ProcessCallback(EffectState* state, float* in, float* out, uint32_t length,
                        int32_t in_channels, int32_t out_channels);

int32_t SetFloatParameterCallback(EffectState* state, int32_t index, float value);

// Writes the parameter's value through value and an empty text through
// value_text, each when not null. Both answer kCallbackUnsupported for an
// instance without parameter values.
int32_t GetFloatParameterCallback(EffectState* state, int32_t index, float* value,
                                  char* value_text);

// The effect offers no float buffers: answers kCallbackOk and writes nothing.
int32_t GetFloatBufferCallback(EffectState* state, const char* name, float* buffer, int32_t count);

#endif
