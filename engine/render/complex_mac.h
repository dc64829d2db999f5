#ifndef VM3D_ENGINE_RENDER_COMPLEX_MAC_H
#define VM3D_ENGINE_RENDER_COMPLEX_MAC_H

#include "vellamore3d/engine.h"

/* acc[m] += a[m] * conj(b[m]) in single precision, for m below 4 (n / 4). */
void complex_mac_conj(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* acc,
                      int32_t n);

/* out[m] = a[m] * conj(b[m]) in single precision, for m below 4 (n / 4): the
 * first term of a sum without clearing it first (the same values as adding
 * to zeros, apart from the sign of a zero). */
void complex_mul_conj(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* out,
                      int32_t n);

#endif
