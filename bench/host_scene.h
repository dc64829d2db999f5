#ifndef VM3D_BENCH_HOST_SCENE_H
#define VM3D_BENCH_HOST_SCENE_H

// The scene the host-layer benchmarks render: one source in a box room, at
// 48000 Hz, the listener at the world origin facing ahead.

#include <cstdint>

namespace vm3d_bench {

constexpr uint32_t kRate = 48000;
constexpr double kRoomSize[3] = {8.0, 3.0, 10.0};  // world: across, up, ahead
constexpr double kWall = 0.8;
constexpr double kMinDistance = 0.25;
constexpr double kMaxDistance = 20.0;
constexpr double kResponseSeconds = 0.3;
constexpr int32_t kSupportOrder = 8;
// Two world positions of the source (frame origin at the world origin); a
// moving source alternates between them.
constexpr double kWorldPositions[2][3] = {{1.2, 0.3, 1.6}, {1.6, 0.3, 1.2}};

}  // namespace vm3d_bench

#endif
