#ifndef VM3D_HOST_ENGINE_TYPES_H
#define VM3D_HOST_ENGINE_TYPES_H

#include <cstdint>

#include "vellamore3d/vellamore3d.h"

// What the controller-wide engine type decides (the table is in the public
// header): where the HRTF data comes from, whether the data set may be
// resampled, when the listener loads and the sources prepare, and which pose
// variant _vm3dUpdateSourcePosition takes.

constexpr uint32_t kEngineAngles = VM3D_ENGINE_ANGLES;
constexpr uint32_t kEngineUnity = VM3D_ENGINE_UNITY;
constexpr uint32_t kEngineGeneric = VM3D_ENGINE_GENERIC;
constexpr uint32_t kEngineMemory = VM3D_ENGINE_MEMORY;

// 1 when the data set may be resampled to the output rate (types 0, 1 and 6
// on), else 0.
inline uint32_t EngineTypeResamples(uint32_t type)
{
    return (type < 2 || type > 5) ? 1u : 0u;
}

// True when the listener loads and sources prepare as they are created.
inline bool EngineTypePreparesAtCreation(uint32_t type)
{
    return type == kEngineUnity || type == kEngineGeneric;
}

#endif
