#ifndef VM3D_HOST_SOURCE_SETTINGS_H
#define VM3D_HOST_SOURCE_SETTINGS_H

#include <cstdint>

#include "vellamore3d/engine.h"

// The fixed listener offset of the engine frame, metres per world unit.
constexpr double kListenerOffset[3] = {0.011782948, -0.028654623, 0.004721574};

// Highest reflection order of a host source's room.
constexpr int32_t kHostMaxOrder = 48;

// B x (t / B + 1) with t = sample_rate x seconds truncated toward zero: the
// response length in whole blocks, one block more than an exact multiple.
// 0 when t or the result is not a 32-bit value (seconds not finite or too
// large) or B is 0, which the engine's validation then refuses.
int32_t ResponseLengthFor(int32_t sample_rate, double seconds, uint32_t block_length);

// The room-mode settings of a host source, from zero: the room size in world
// units (x across, y up, z ahead) and the six wall factors as given; the
// source and listener positions already in the engine frame. `scale` is
// metres per world unit.
struct RoomSettings {
    uint32_t block_length;
    int32_t sample_rate;
    double seconds;
    int32_t support_order;
    double min_distance;
    double max_distance;
    uint8_t overlap;
    double room[3];
    double walls[6];
    double scale;
    double source_position[3];
    double listener_position[3];
};
void FillRoomSettings(source_params* params, const RoomSettings& settings);

// Overwrites the fields whose fast-mode value differs: order limits 1,
// response length 16 B, a box of 10^6 x scale on each axis, no room mode.
void ApplyFastSettings(source_params* params, uint32_t block_length, double scale);

#endif
