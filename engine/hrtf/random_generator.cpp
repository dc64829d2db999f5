/*
 * Each output picks the table slot that supplies the next one, so a draw with non-zero init must
 * fill the caller's table first.
 */
#include "engine/hrtf/random_generator.h"

/* next(s) = 16807 s mod (2^31 - 1), the product formed exactly in 64 bits. */
static int32_t park_miller_step(int32_t s)
{
    int64_t product = (int64_t)16807 * (int64_t)s;
    return (int32_t)(product % RANDOM_MODULUS);
}

static uint32_t draw(uint32_t* last_output, int32_t* state, uint32_t* table, uint32_t previous)
{
    int32_t next = park_miller_step(*state);
    // Scales the previous output to 0..31: 1073741824 gives j = 16, hence slot 15.
    int64_t j = ((int64_t)32 * (int64_t)previous) / RANDOM_MODULUS;
    if (j >= 32)
        j = 31;
    int64_t k = 31 - j;
    uint32_t output = table[k];
    table[k] = (uint32_t)next;
    *state = next;
    *last_output = output;
    return output;
}

uint32_t random_next(uint32_t* last_output, int32_t* state, uint32_t* table, int32_t init)
{
    if (!init)
        return draw(last_output, state, table, *last_output);
    int32_t s = *state;
    // Eight values are discarded before the table is filled.
    for (int i = 0; i < 8; ++i)
        s = park_miller_step(s);
    for (int k = 0; k < 32; ++k) {
        s = park_miller_step(s);
        table[k] = (uint32_t)s;
    }
    *state = s;
    // The last entry filled stands in for the previous output, so a rebuilt sequence depends on
    // the seed alone.
    return draw(last_output, state, table, table[31]);
}
