#ifndef VM3D_ENGINE_HRTF_RANDOM_GENERATOR_H
#define VM3D_ENGINE_HRTF_RANDOM_GENERATOR_H

#include <stdint.h>

#define RANDOM_MODULUS 2147483647

/* One draw of the engine generator (Park-Miller minimal standard generator
 * behind a 32-entry shuffle table). With `init` non-zero, `*state` holds the
 * seed on entry and the generator is rebuilt from it before the draw. The
 * three fields are passed apart because a work area keeps its seed between
 * them. */
uint32_t random_next(uint32_t* last_output, int32_t* state, uint32_t* table, int32_t init);

#endif
