#ifndef VM3D_ENGINE_HRTF_HRIR_SYNTHESIS_H
#define VM3D_ENGINE_HRTF_HRIR_SYNTHESIS_H

#include "vellamore3d/engine.h"

/* Writes the HRIR pair for one direction (degrees, data set convention) into
 * work->hrir_left / hrir_right: the nearest measured pair, or for the direct
 * sound with interpolation switched on, an interpolated minimum-phase pair
 * delayed by the head-and-torso model. `hash` may be null. Called only from a
 * room render after its entry point passed the checks. */
void hrir_synthesize(const source_params* params, work_area* work, const hrtf_data* hrtf,
                     const hrtf_hash* hash, double azimuth_deg, double elevation_deg,
                     int32_t reflection_order);

/* floor(x + 0.5) as i32. */
int32_t round_half_up(double x);

#endif
