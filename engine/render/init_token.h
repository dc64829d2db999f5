#ifndef VM3D_ENGINE_RENDER_INIT_TOKEN_H
#define VM3D_ENGINE_RENDER_INIT_TOKEN_H

#include <stdint.h>

/* Masks of the init token. A made token, XORed with INIT_TOKEN_XOR_MASK, has
 * every bit of INIT_TOKEN_SET_MASK set and no bit outside
 * INIT_TOKEN_KEEP_MASK; the keep mask covers the set mask. The XOR mask alone
 * fails that test, so a consumed (zeroed) token is refused. */
#define INIT_TOKEN_SET_MASK 0x20400810u
#define INIT_TOKEN_KEEP_MASK 0x3FFCFFDEu
#define INIT_TOKEN_XOR_MASK 0x9E3779B9u

#endif
