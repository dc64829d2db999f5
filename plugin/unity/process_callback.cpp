#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/lu_source.h"
#include "plugin/unity/effect_callbacks.h"
#include "plugin/unity/effect_definition.h"
#include "plugin/unity/source_ptr_map.h"

namespace {

enum class Outcome { kUnbound, kUntouched, kSilence, kNullSource, kRendered };

// The listener's world position from a matrix that maps world into listener
// coordinates: minus the transposed rotation part applied to the translation,
// formed in single precision.
void listener_position(const float* m, double* position)
{
    position[0] = static_cast<double>(-(m[0] * m[12] + m[1] * m[13] + m[2] * m[14]));
    position[1] = static_cast<double>(-(m[4] * m[12] + m[5] * m[13] + m[6] * m[14]));
    position[2] = static_cast<double>(-(m[8] * m[12] + m[9] * m[13] + m[10] * m[14]));
}

void fill_silence(float* out, uint32_t length, int32_t channels)
{
    if (channels > 0)
        std::memset(out, 0, sizeof(float) * length * static_cast<size_t>(channels));
}

// False for the blocks that are silence: an instance not ready or without a
// source ID, a channel layout other than stereo in and out, or a state of an
// older or shorter interface. The size is tested first, since a shorter state
// may not hold the other fields.
bool renders(const EffectState* state, int32_t in_channels, int32_t out_channels)
{
    if (state->structure_size < kMinEffectStateSize)
        return false;
    const float* p = static_cast<const float*>(state->effect_data);
    const float ready = p[kParamSourceReady];
    const float id = p[kParamSourceId];
    if (ready < 1.0f || ready > 1.0f || id == 1.0f || std::isnan(id))
        return false;
    return in_channels == 2 && out_channels == 2 && state->host_api_version >= kInterfaceVersion &&
           state->spatializer_data != nullptr;
}

}  // namespace

int32_t ProcessCallback(EffectState* state, float* in, float* out, uint32_t length,
                        int32_t in_channels, int32_t out_channels)
{
    // An instance whose creation failed has no parameters to read: its blocks
    // pass through (or are silence when the layouts differ).
    if (state->structure_size >= kMinEffectStateSize && state->effect_data == nullptr) {
        if (in_channels == out_channels && in_channels > 0)
            std::memmove(out, in, sizeof(float) * length * static_cast<size_t>(in_channels));
        else
            fill_silence(out, length, out_channels);
        return kCallbackOk;
    }
    if (!renders(state, in_channels, out_channels)) {
        fill_silence(out, length, out_channels);
        return kCallbackOk;
    }

    const float* p = static_cast<const float*>(state->effect_data);
    const float id = p[kParamSourceId];
    const SpatializerData* spatial = state->spatializer_data;
    Outcome outcome = Outcome::kUnbound;
    // The map's lock is held from the lookup to the end of the block, so the
    // source cannot go while it renders; the null-binding line is printed
    // after the lock is released.
    GetSourcePtrMap().Find(id, [&](luSource* source) {
        const float toggle = p[kParamToggle];
        if (toggle == 0.0f || std::isnan(toggle)) {
            outcome = Outcome::kUntouched;
            return;
        }
        // The source converts exactly one block of its own length; any other
        // length would run past its buffers.
        if (source != nullptr && length != source->_block_length) {
            outcome = Outcome::kSilence;
            return;
        }
        std::memmove(out, in, sizeof(float) * 2 * static_cast<size_t>(length));
        if (source == nullptr) {
            outcome = Outcome::kNullSource;
            return;
        }
        double listener[3];
        listener_position(spatial->listener_matrix, listener);
        const float* s = spatial->source_matrix;
        const double at[3] = {static_cast<double>(s[12]), static_cast<double>(s[13]),
                              static_cast<double>(s[14])};
        source->ProcessPosedSoundBuffer(at, listener, out, static_cast<int32_t>(2 * length));
        outcome = Outcome::kRendered;
    });

    if (outcome == Outcome::kSilence)
        fill_silence(out, length, out_channels);
    else if (outcome == Outcome::kNullSource)
        std::printf("VM3D NAP AudioSource: %f is NULL. Skipping processing of audio buffer.\n",
                    static_cast<double>(id));
    return kCallbackOk;
}
