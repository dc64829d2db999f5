#ifndef VM3D_ENGINE_HRTF_HEAD_MODEL_H
#define VM3D_ENGINE_HRTF_HEAD_MODEL_H

#include "vellamore3d/engine.h"

/* Arrival delay in seconds at one ear (0 left, otherwise right) for a unit
 * direction (x right, y up, z ahead): 45 samples plus the spherical-head
 * term. */
double head_torso_model(const hrtf_data* hrtf, const double direction[3], int32_t ear);

/* The same rule for an angle to the ear's axis and a head radius. */
double head_delay(const hrtf_data* hrtf, double angle, double radius);

/* Head-shadow gain at a frequency for an angle to the ear's axis. */
double head_shadow_response(const hrtf_data* hrtf, double frequency, double angle, double radius);

/* Torso reflection angle in radians; reports SA00 and gives 0 out of range. */
double torso_reflection_angle(double distance_ratio, double angle);

#endif
