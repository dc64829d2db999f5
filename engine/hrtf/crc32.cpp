/*
 * Computes the checksum bit by bit without a table, so each byte costs eight shift steps.
 */
#include "engine/hrtf/crc32.h"

uint32_t compute_crc32(const uint8_t* data, int32_t length)
{
    if (length <= 0)
        return 0;
    uint32_t r = 0xFFFFFFFFu;
    for (int32_t i = 0; i < length; ++i) {
        r ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1u) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    }
    return ~r;
}
