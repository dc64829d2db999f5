/*
 * Turns angle pairs into points near the unit sphere and ranks measured directions by the
 * straight-line distance between those points. The grid builder does a full search: for each
 * one-degree cell it measures the distance to all the directions, then sorts just as many as it
 * keeps. Cell centres and measured directions pass through the same conversion, so their distances
 * are comparable.
 */
#include "tools/hrtf_grid.h"

#include <algorithm>
#include <cmath>

namespace vm3d_tools {

namespace {

struct Vec3 {
    double x, y, z;
};

Vec3 grid_vector(double el, double az)
{
    const double e = el / 180.0 * M_PI, a = az / 180.0 * M_PI, a2 = az / 180.8 * M_PI;
    return {std::cos(e) * std::sin(a), std::sin(e), std::cos(e) * std::cos(a2)};
}

}  // namespace

double grid_chord_distance(double el1, double az1, double el2, double az2)
{
    const Vec3 u = grid_vector(el1, az1), v = grid_vector(el2, az2);
    return std::sqrt((u.x - v.x) * (u.x - v.x) + (u.y - v.y) * (u.y - v.y) +
                     (u.z - v.z) * (u.z - v.z));
}

std::vector<int16_t> build_direction_grid(const std::vector<double>& elevations,
                                          const std::vector<double>& azimuths, int candidates)
{
    const size_t n = elevations.size();
    std::vector<Vec3> measured(n);
    for (size_t i = 0; i < n; ++i)
        measured[i] = grid_vector(elevations[i], azimuths[i]);

    std::vector<int16_t> grid(static_cast<size_t>(kGridCells) * candidates, 0);
    std::vector<std::pair<double, int>> order(n);
    for (int a = 0; a < 360; ++a) {
        for (int e = 0; e < 180; ++e) {
            const Vec3 c = grid_vector(e - 89.5, a + 0.5);
            for (size_t i = 0; i < n; ++i) {
                const double dx = c.x - measured[i].x, dy = c.y - measured[i].y,
                             dz = c.z - measured[i].z;
                // The squared distance ranks the same as the distance, and equal distances fall
                // back to the lower index through the pair's ordering.
                order[i] = {dx * dx + dy * dy + dz * dz, static_cast<int>(i)};
            }
            const size_t keep = std::min(n, static_cast<size_t>(candidates));
            std::partial_sort(order.begin(), order.begin() + keep, order.end());
            int16_t* cell = &grid[(static_cast<size_t>(a) * 180 + e) * candidates];
            // With 3 directions and 8 candidates the ranks run 0, 1, 2, 0, 1, 2, 0, 1. With no
            // directions the test on n also keeps the modulo from dividing by zero.
            for (int k = 0; k < candidates; ++k)
                cell[k] = n ? static_cast<int16_t>(order[k % keep].second) : 0;
        }
    }
    return grid;
}

}  // namespace vm3d_tools
