#ifndef VM3D_ENGINE_HRTF_CRC32_H
#define VM3D_ENGINE_HRTF_CRC32_H

#include <stdint.h>

/* CRC-32 of IEEE 802.3 (reflected 0xEDB88320, initial all ones, final
 * complement) of `length` bytes; 0 for length 0 or below. */
uint32_t compute_crc32(const uint8_t* data, int32_t length);

#endif
