#ifndef VM3D_ENGINE_HRTF_HRTF_DATA_SET_H
#define VM3D_ENGINE_HRTF_HRTF_DATA_SET_H

#include "vellamore3d/engine.h"

/* Frees the set's arrays when the engine allocated them (a pool stays the
 * caller's) and nulls the five array pointers; counts, rates and the
 * head-and-torso values are kept. Null entries of the HRIR tables are
 * skipped, so a partly filled set is released as safely as a ready one. */
void release_hrtf_arrays(hrtf_data* set);

#endif
