/*
 * Shifts assemble and split each field byte by byte, so p needs no alignment; nothing checks
 * bounds, so the caller must guarantee 2, 4 or 8 bytes.
 */
#ifndef VM3D_ENGINE_ROOM_ROOM_HASH_BYTES_H
#define VM3D_ENGINE_ROOM_ROOM_HASH_BYTES_H

#include <stdint.h>
#include <string.h>

/* Little-endian fields of a room-hash file, whatever the host's order. */

static inline uint16_t room_hash_get_u16(const uint8_t* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

static inline uint32_t room_hash_get_u32(const uint8_t* p)
{
    /* Widened before shifting: as int, a top byte of 0x80 or more would overflow at << 24. */
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static inline double room_hash_get_f64(const uint8_t* p)
{
    uint64_t bits = 0;
    /* Runs from p[7] down so that p[0] ends up lowest. */
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | p[i];
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

static inline void room_hash_put_u16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static inline void room_hash_put_u32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

static inline void room_hash_put_f64(uint8_t* p, double value)
{
    uint64_t bits;
    /* Copies the bit pattern; a pointer cast would break the aliasing rules. */
    memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i)
        p[i] = (uint8_t)(bits >> (8 * i));
}

#endif
