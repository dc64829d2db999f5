#include "engine/render/init_token.h"

#include <stdlib.h>

#include "platform/wall_clock.h"
#include "vellamore3d/engine.h"

static_assert((INIT_TOKEN_SET_MASK & ~INIT_TOKEN_KEEP_MASK) == 0,
              "the keep mask covers the set mask");
static_assert((INIT_TOKEN_XOR_MASK & INIT_TOKEN_SET_MASK) != INIT_TOKEN_SET_MASK ||
                  (INIT_TOKEN_XOR_MASK & ~INIT_TOKEN_KEEP_MASK) != 0,
              "a zero token fails the check");

static int32_t token_accepted(uint32_t token)
{
    const uint32_t t = token ^ INIT_TOKEN_XOR_MASK;
    return (t & INIT_TOKEN_SET_MASK) == INIT_TOKEN_SET_MASK && (t & ~INIT_TOKEN_KEEP_MASK) == 0;
}

int32_t make_init_token(uint32_t* token)
{
    if (!token)
        return NULL_ARGUMENT;
    srand((unsigned int)platform_wall_clock_seconds());
    /* The number of discarded draws follows the clock, read anew each time. */
    for (int64_t drawn = 0; drawn < (platform_wall_clock_seconds() & 0xFF); ++drawn)
        (void)rand();
    /* Two separate draws, in this order; the shift is done unsigned. */
    const uint32_t high = (uint32_t)rand();
    const uint32_t low = (uint32_t)rand();
    uint32_t v = (high << 16) | low;
    v = ((v | INIT_TOKEN_SET_MASK) & INIT_TOKEN_KEEP_MASK) ^ INIT_TOKEN_XOR_MASK;
    *token = v;
    return ENGINE_SUCCESS;
}

int32_t check_init_token(uint32_t* token)
{
    if (!token)
        return NULL_ARGUMENT;
    if (!token_accepted(*token))
        return INIT_REQUIRED;
    *token = 0;
    return ENGINE_SUCCESS;
}
