#ifndef VM3D_HOST_ENGINE_TYPES_H
#define VM3D_HOST_ENGINE_TYPES_H

#include <cstdint>

// What the controller-wide engine type decides.
//   type  HRTF data  resampling  data set loaded        sources prepared
//   0, 1  file       allowed     by StartListener       by StartSource
//   2     file       no          by StartListener       by StartSource
//   3     file       no          when listener created  when created ("Unity Engine")
//   4     file       no          when listener created  when created ("Generic Engine")
//   5     memory     no          by StartListener       by StartSource
//   6..   file       allowed     by StartListener       by StartSource
// The pose update: type 2 takes angles from the call, 3 the stored frame
// origin and quaternion, 4 the call's; every other type changes nothing.

constexpr uint32_t kEngineAngles = 2;
constexpr uint32_t kEngineUnity = 3;
constexpr uint32_t kEngineGeneric = 4;
constexpr uint32_t kEngineMemory = 5;

// 1 when the data set may be resampled to the output rate, else 0.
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
