#include <math.h>

#include "vellamore3d/engine.h"

int32_t _luengine_check_occluder(occluder* record)
{
    if (!record)
        return NULL_ARGUMENT;
    const int32_t n = record->vertex_count;
    if (n < 3 || n > OCCLUDER_MAX_VERTICES)
        return INVALID_OCCLUDER;
    const double* const axes[3] = {record->vertex_x, record->vertex_y, record->vertex_z};
    for (int32_t a = 0; a < 3; ++a)
        for (int32_t i = 0; i < n; ++i)
            if (isnan(axes[a][i]))
                return NOT_A_NUMBER;

    const double* x = record->vertex_x;
    const double* y = record->vertex_y;
    const double* z = record->vertex_z;
    /* c = (P2 - P1) x (P1 - P0); the vertex order decides its direction. */
    const double cx = (z[1] - z[0]) * (y[2] - y[1]) - (y[1] - y[0]) * (z[2] - z[1]);
    const double cy = (z[2] - z[1]) * (x[1] - x[0]) - (z[1] - z[0]) * (x[2] - x[1]);
    const double cz = (y[1] - y[0]) * (x[2] - x[1]) - (y[2] - y[1]) * (x[1] - x[0]);
    const double length = sqrt(cx * cx + cy * cy + cz * cz);
    if (length < 1e-7)
        return DEGENERATE_OCCLUDER;

    const double nx = cx / length, ny = cy / length, nz = cz / length;
    const double offset = (x[0] * nx + y[0] * ny) + z[0] * nz;
    record->normal[0] = nx;
    record->normal[1] = ny;
    record->normal[2] = nz;
    record->offset = offset;

    /* Every vertex within 1e-7 of the plane: closed below, open above. */
    for (int32_t i = 0; i < n; ++i) {
        const double e = ((x[i] * nx - offset) + y[i] * ny) + z[i] * nz;
        if (!(-1e-7 <= e && e < 1e-7))
            return NONPLANAR_OCCLUDER;
    }
    return ENGINE_SUCCESS;
}
