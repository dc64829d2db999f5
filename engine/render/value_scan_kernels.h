#ifndef VM3D_ENGINE_RENDER_VALUE_SCAN_KERNELS_H
#define VM3D_ENGINE_RENDER_VALUE_SCAN_KERNELS_H

#include <stdint.h>

/* The instruction-set builds of the two scans the entry-point checks run over
 * the settings on every call; source_checks.cpp chooses one build once. Both
 * builds answer the same for every input.
 *
 * any_nan: 1 when any of the n values is not a number, else 0.
 * any_outside_unit: 1 when any of the n values lies below 0 or above 1 (a
 * value that is not a number does neither), else 0; n is a multiple of 4. */
typedef int32_t (*value_scan_kernel)(const double* values, int32_t n);

int32_t any_nan_sse2(const double* values, int32_t n);
int32_t any_outside_unit_sse2(const double* values, int32_t n);

int32_t any_nan_avx(const double* values, int32_t n);
int32_t any_outside_unit_avx(const double* values, int32_t n);

#endif
