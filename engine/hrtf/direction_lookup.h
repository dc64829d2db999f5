#ifndef VM3D_ENGINE_HRTF_DIRECTION_LOOKUP_H
#define VM3D_ENGINE_HRTF_DIRECTION_LOOKUP_H

#include "vellamore3d/engine.h"

/* Direction of an engine-frame position (x right, y backwards, z downwards):
 * azimuth in [0, 360] degrees (0 ahead, 90 right), elevation in [-90, 90]
 * (+90 up), and the distance |p|. Both angles fall back to 0 at the head
 * centre and on the vertical axis. */
void position_to_direction(const double position[3], double* azimuth_deg, double* elevation_deg,
                           double* distance);

/* Chord distance of two directions in degrees, each elevation before its
 * azimuth. The third component converts the azimuth with pi/180.8. */
double direction_chord_distance(double el1, double az1, double el2, double az2);

/* Index of the first candidate of the grid cell holding (azimuth, elevation)
 * in degrees, already multiplied by the candidate count H; the caller has
 * checked that both angles are in range. */
int32_t direction_grid_cell(double azimuth_deg, double elevation_deg, int32_t cell_candidates);

/* Whether a stored grid entry names a measured direction of the set. */
static inline int32_t grid_candidate_valid(const hrtf_data* set, int32_t candidate)
{
    return candidate >= 0 && candidate < set->direction_count;
}

/* Index of the measured direction nearest to a head-relative position, or -1
 * when no candidate of its cell lies closer than chord distance 1.0. */
int32_t nearest_hrtf_direction(const hrtf_data* set, const double position[3]);

/* The same answer, reusing the trigonometry that `memo` holds for the same
 * doubles and leaving this lookup's in it. */
int32_t nearest_hrtf_direction_memo(const hrtf_data* set, const double position[3],
                                    direction_memo* memo);

/* Forgets everything a memo holds. */
void direction_memo_clear(direction_memo* memo);

#endif
