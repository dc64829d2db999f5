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

}  // namespace

int32_t ProcessCallback(EffectState* state, float* in, float* out, uint32_t length,
                        int32_t in_channels, int32_t out_channels)
{
    const float* p = static_cast<const float*>(state->effect_data);
    const float ready = p[kParamSourceReady];
    const float id = p[kParamSourceId];
    // The state's size is tested before any field behind the first is read.
    if (ready < 1.0f || ready > 1.0f || id == 1.0f || std::isnan(id) || in_channels != 2 ||
        out_channels != 2 || state->structure_size < kMinEffectStateSize ||
        state->host_api_version < kInterfaceVersion || state->spatializer_data == nullptr) {
        fill_silence(out, length, out_channels);
        return kCallbackOk;
    }

    const SpatializerData* spatial = state->spatializer_data;
    Outcome outcome = Outcome::kUnbound;
    // The lock is held from the lookup to the end of the block: nothing here
    // allocates or logs on the rendering path.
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
        source->UpdateSourcePosition_UNITY(
            source->_frame_origin[0], source->_frame_origin[1], source->_frame_origin[2],
            static_cast<double>(s[12]), static_cast<double>(s[13]), static_cast<double>(s[14]),
            listener[0], listener[1], listener[2], source->_listener_quaternion[0],
            source->_listener_quaternion[1], source->_listener_quaternion[2],
            source->_listener_quaternion[3]);
        source->ProcessSoundBuffer(out, static_cast<int32_t>(2 * length));
        outcome = Outcome::kRendered;
    });

    if (outcome == Outcome::kSilence)
        fill_silence(out, length, out_channels);
    else if (outcome == Outcome::kNullSource)
        std::printf("VM3D NAP AudioSource: %f is NULL. Skipping processing of audio buffer.\n",
                    static_cast<double>(id));
    return kCallbackOk;
}
