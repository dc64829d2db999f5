#include "engine/hrtf/direction_lookup.h"

#include <math.h>
#include <string.h>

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

/* Divisor of the azimuth in the third component of the chord vector.
 * Deliberately 180.8, not 180: the stored nearest-direction choices depend
 * on it; it must stay. */
static const double CHORD_AZIMUTH_DEGREES = 180.8;

/* Direction vector used for distances: every angle is divided first and
 * then multiplied by pi, and the third component converts the azimuth with
 * pi/CHORD_AZIMUTH_DEGREES. */
typedef struct chord_vector {
    double x, y, z;
} chord_vector;

static chord_vector make_chord_vector(double el, double az)
{
    const double e = (el / 180.0) * M_PI, a = (az / 180.0) * M_PI,
                 b = (az / CHORD_AZIMUTH_DEGREES) * M_PI;
    chord_vector v = {cos(e) * sin(a), sin(e), cos(e) * cos(b)};
    return v;
}

static double chord_length(const chord_vector* u, const chord_vector* v)
{
    const double dx = u->x - v->x, dy = u->y - v->y, dz = u->z - v->z;
    return sqrt(dx * dx + dy * dy + dz * dz);
}

double direction_chord_distance(double el1, double az1, double el2, double az2)
{
    const chord_vector u = make_chord_vector(el1, az1), v = make_chord_vector(el2, az2);
    return chord_length(&u, &v);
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

static int32_t same_bits(double a, double b)
{
    return memcmp(&a, &b, sizeof(double)) == 0;
}

static chord_vector memo_vector(const double v[3])
{
    chord_vector c = {v[0], v[1], v[2]};
    return c;
}

static void store_vector(double v[3], const chord_vector* c)
{
    v[0] = c->x;
    v[1] = c->y;
    v[2] = c->z;
}

void direction_memo_clear(direction_memo* memo)
{
    memo->has_position = 0;
    memo->candidate_count = 0;
}

/* The lookup itself; with a memo, every angle and direction vector whose
 * inputs are the same doubles as the memo's is taken from it (a pure function
 * of the same doubles gives the same value), and the memo then holds this
 * lookup's. */
static int32_t nearest_direction(const hrtf_data* set, const double position[3],
                                 direction_memo* memo)
{
    double az, el;
    chord_vector query;
    if (memo && memo->has_position &&
        memcmp(memo->position, position, sizeof(memo->position)) == 0) {
        az = memo->azimuth_deg;
        el = memo->elevation_deg;
        query = memo_vector(memo->query);
    } else {
        position_to_direction(position, &az, &el, 0);
        /* the query's vector is the same for every candidate */
        query = make_chord_vector(el, az);
        if (memo) {
            memcpy(memo->position, position, sizeof(memo->position));
            memo->azimuth_deg = az;
            memo->elevation_deg = el;
            store_vector(memo->query, &query);
            memo->has_position = 1;
        }
    }
    if (!(az >= 0.0 && az <= 360.0 && el >= -90.0 && el <= 90.0))
        return -1;
    const int32_t h = set->cell_candidates;
    if (h <= 0)
        return -1;
    const int16_t* cell = set->direction_grid + direction_grid_cell(az, el, h);
    const int32_t kept = memo ? memo->candidate_count : 0;
    double best = 1.0;
    int32_t chosen = -1;
    for (int32_t k = 0; k < h; ++k) {
        const int32_t c = cell[k];
        /* an entry outside the set never qualifies, so no table is read with it */
        if (!grid_candidate_valid(set, c))
            continue;
        const double cel = set->elevations[c], caz = set->azimuths[c];
        chord_vector candidate;
        if (k < kept && same_bits(memo->candidates[k].elevation, cel) &&
            same_bits(memo->candidates[k].azimuth, caz)) {
            candidate = memo_vector(memo->candidates[k].vector);
        } else {
            candidate = make_chord_vector(cel, caz);
            /* the set entries stay one leading run */
            if (memo && k < DIRECTION_MEMO_CANDIDATES && k <= memo->candidate_count) {
                memo->candidates[k].elevation = cel;
                memo->candidates[k].azimuth = caz;
                store_vector(memo->candidates[k].vector, &candidate);
                if (k == memo->candidate_count)
                    memo->candidate_count = k + 1;
            }
        }
        const double d = chord_length(&query, &candidate);
        if (d < best) {
            best = d;
            chosen = c;
        }
    }
    return chosen;
}

int32_t nearest_hrtf_direction(const hrtf_data* set, const double position[3])
{
    return nearest_direction(set, position, 0);
}

int32_t nearest_hrtf_direction_memo(const hrtf_data* set, const double position[3],
                                    direction_memo* memo)
{
    return nearest_direction(set, position, memo);
}
