#ifndef VM3D_ENGINE_ROOM_BAND_SHAPING_H
#define VM3D_ENGINE_ROOM_BAND_SHAPING_H

#include "vellamore3d/engine.h"

/* The band filter's cosine basis, 96 x 48 f32: entry 48k + b is
 * cos(pi k b / 48) / 48. */
void fill_band_basis(float* basis);

/* Logarithmic position of band b (0 to 47) for the source directivity, 0 to 1. */
double band_position(int32_t band);

/* Gain of one band of a directive source for the horizontal angle (degrees)
 * between its facing direction and the direction to the listener. */
double source_directivity_gain(double angle, double band_pos);

/* Applies 48 band gains to work->hrir_left / hrir_right (`length` samples):
 * a plain scaling when all gains are equal, else the 96-tap band filter. */
void apply_band_gains(work_area* work, int32_t length, const double gains[BAND_COUNT]);

#endif
