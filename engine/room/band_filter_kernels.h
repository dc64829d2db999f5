#ifndef VM3D_ENGINE_ROOM_BAND_FILTER_KERNELS_H
#define VM3D_ENGINE_ROOM_BAND_FILTER_KERNELS_H

#include "vellamore3d/engine.h"

#define BAND_TAPS 96
#define BAND_CENTRE_TAP 48

/* The builds of the band filter's two steps, side by side; band_shaping.cpp
 * picks one pair once (isa_level.h).
 *
 * Taps: taps[(k + 48) mod 96] = the f32 sum over b = 0 .. 47, in ascending b
 * from 0, of (f32) gains[b] times basis entry (k, b). The baseline reads the
 * work area's basis (entry 48k + b); the wider builds read the transposed
 * table (entry 96b + k) so that consecutive taps are consecutive floats. Every
 * build rounds each product and each sum as the scalar formula does, so all
 * give the same taps.
 *
 * Filter: h becomes the causal convolution with the taps, cut to `length`
 * samples, through `scratch`: output n is the f32 sum over m = 0 .. min(95, n)
 * of h[n - m] taps[m] in ascending m. Both builds round each product and each
 * sum, as the scalar formula does, so they give the same samples. (A build
 * with fused multiply-adds was measured no faster than the AVX2 one: the
 * loop is bound by its loads.) */
/* The band basis with bands as rows (entry 96b + k): the same values as the
 * work area's basis, formed on the first call (once, also when threads race
 * to it). */
const float* band_basis_transposed(void);

typedef void (*band_taps_kernel)(const double gains[BAND_COUNT], const float* basis,
                                 float taps[BAND_TAPS]);
typedef void (*band_filter_kernel)(float* h, const float* taps, float* scratch, int32_t length);

void band_taps_sse2(const double gains[BAND_COUNT], const float* basis, float taps[BAND_TAPS]);
void band_filter_sse2(float* h, const float* taps, float* scratch, int32_t length);

void band_taps_avx2(const double gains[BAND_COUNT], const float* basis_transposed,
                    float taps[BAND_TAPS]);
void band_filter_avx2(float* h, const float* taps, float* scratch, int32_t length);

#endif
