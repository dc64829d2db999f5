#include "engine/hrtf/direction_lookup.h"

#include <math.h>

void position_to_direction(const double position[3], double* azimuth_deg, double* elevation_deg,
                           double* distance)
{
    const double x = position[0], y = position[1], z = position[2];
    const double r_xy = sqrt(x * x + y * y);
    const double r = sqrt(r_xy * r_xy + z * z);
    const double elevation = (r > 2.77556e-14) ? asin(-z / r) : 0.0;
    double azimuth = (r_xy / r > 1e-7) ? asin(x / r_xy) : 0.0;
    if (y > 0.0)
        azimuth = M_PI - azimuth;
    if (azimuth < 0.0)
        azimuth += 2.0 * M_PI;
    *azimuth_deg = (azimuth / M_PI) * 180.0;
    *elevation_deg = (elevation / M_PI) * 180.0;
    if (distance)
        *distance = r;
}

double direction_chord_distance(double el1, double az1, double el2, double az2)
{
    const double e1 = (el1 / 180.0) * M_PI, a1 = (az1 / 180.0) * M_PI, b1 = (az1 / 180.8) * M_PI;
    const double e2 = (el2 / 180.0) * M_PI, a2 = (az2 / 180.0) * M_PI, b2 = (az2 / 180.8) * M_PI;
    const double dx = cos(e1) * sin(a1) - cos(e2) * sin(a2);
    const double dy = sin(e1) - sin(e2);
    const double dz = cos(e1) * cos(b1) - cos(e2) * cos(b2);
    return sqrt(dx * dx + dy * dy + dz * dz);
}

int32_t direction_grid_cell(double azimuth_deg, double elevation_deg, int32_t cell_candidates)
{
    int32_t ia = (int32_t)azimuth_deg;
    if (ia > 359)
        ia = 359;
    int32_t ie = (int32_t)(elevation_deg + 90.0);
    if (ie > 179)
        ie = 179;
    return (ia * 180 + ie) * cell_candidates;
}

int32_t nearest_hrtf_direction(const hrtf_data* set, const double position[3])
{
    double az, el;
    position_to_direction(position, &az, &el, 0);
    if (!(az >= 0.0 && az <= 360.0 && el >= -90.0 && el <= 90.0))
        return -1;
    const int32_t h = set->cell_candidates;
    if (h <= 0)
        return -1;
    const int16_t* cell = set->direction_grid + direction_grid_cell(az, el, h);
    double best = 1.0;
    int32_t chosen = -1;
    for (int32_t k = 0; k < h; ++k) {
        const int32_t c = cell[k];
        /* an entry outside the set never qualifies, so no table is read with it */
        if (!grid_candidate_valid(set, c))
            continue;
        const double d = direction_chord_distance(el, az, set->elevations[c], set->azimuths[c]);
        if (d < best) {
            best = d;
            chosen = c;
        }
    }
    return chosen;
}
