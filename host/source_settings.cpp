/*
 * Fills the engine's parameter block from host settings. FillRoomSettings builds a complete
 * room-mode block from zero, with its length from ResponseLengthFor. ApplyFastSettings overwrites
 * only some fields, so it belongs after a full fill.
 */
#include "host/source_settings.h"

#include <cmath>
#include <cstring>

// At 44100 Hz, 0.5 seconds and blocks of 512, t is 22050, t / b is 43 and the result is 44 x 512 =
// 22528.
int32_t ResponseLengthFor(int32_t sample_rate, double seconds, uint32_t block_length)
{
    if (block_length == 0)
        return 0;
    const double samples = (double)sample_rate * seconds;
    // Truncation toward zero is defined only for values inside int32_t.
    if (!std::isfinite(samples) || samples >= 2147483648.0 || samples <= -2147483649.0)
        return 0;
    const int64_t t = (int32_t)samples;
    // Signed 64-bit arithmetic keeps a block length above INT32_MAX from wrapping, so the range
    // check below sees the true product.
    const int64_t b = block_length;
    const int64_t length = b * (t / b + 1);
    if (length > INT32_MAX || length < INT32_MIN)
        return 0;
    return (int32_t)length;
}

// The wipe includes the occluder pointer, so a caller that needs it must save it first, as
// ResetSoundSourceCallback does.
void FillRoomSettings(source_params* params, const RoomSettings& s)
{
    std::memset(params, 0, sizeof(*params));
    params->block_length = (int32_t)s.block_length;
    params->early_order_limit = 3;
    // Only the upper end is limited; a negative order passes through.
    params->support_order_limit = s.support_order > kHostMaxOrder ? kHostMaxOrder : s.support_order;
    params->max_order = kHostMaxOrder;
    params->response_length = ResponseLengthFor(s.sample_rate, s.seconds, s.block_length);
    params->room_mode = 1;
    params->interpolate_hrir = 0;
    params->path_jitter = 1;
    params->coordinate_mode = 2;
    params->source_directivity = 0;
    params->source_yaw = 0.0;
    params->distance_softening = 0.25;
    params->min_distance = s.min_distance * s.scale;
    params->audible_range = s.max_distance * s.scale;
    params->crossfade_length = 128;
    params->overlap_mode = s.overlap ? 1 : 0;
    geometry_block& g = params->geometry;
    g.room_size[0] = s.room[0] * s.scale;
    // Height is the engine's third axis, so a room of (4, 3, 5) is stored as (4, 5, 3) times the
    // scale.
    g.room_size[1] = s.room[2] * s.scale;
    g.room_size[2] = s.room[1] * s.scale;
    for (int axis = 0; axis < 3; ++axis) {
        g.source_position[axis] = s.source_position[axis];
        g.listener_position[axis] = s.listener_position[axis];
    }
    for (int wall = 0; wall < 6; ++wall)
        for (int band = 0; band < BAND_COUNT; ++band)
            params->wall_reflection[wall][band] = s.walls[wall];
    for (double& gain : params->order_gain)
        gain = 1.0;
    params->faces = nullptr;
    params->occluder = nullptr;
}

void ApplyFastSettings(source_params* params, uint32_t block_length, double scale)
{
    params->early_order_limit = 1;
    params->support_order_limit = 1;
    params->max_order = 1;
    // A block length of 2^27 gives 2^31, one past INT32_MAX, and so a length of 0.
    const int64_t length = 16 * (int64_t)block_length;
    params->response_length = length > INT32_MAX ? 0 : (int32_t)length;
    params->room_mode = 0;
    for (double& size : params->geometry.room_size)
        size = 1000000.0 * scale;
}
