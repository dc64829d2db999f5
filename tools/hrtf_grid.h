#ifndef VM3D_TOOLS_HRTF_GRID_H
#define VM3D_TOOLS_HRTF_GRID_H

#include <cstdint>
#include <vector>

namespace vm3d_tools {

// Number of cells of the direction grid: 360 azimuth by 180 elevation cells.
constexpr int kGridCells = 360 * 180;

// Chord distance between two directions in degrees as the data files measure
// it (the third component converts the azimuth with pi/180.8).
double grid_chord_distance(double el1, double az1, double el2, double az2);

// The direction grid of a data set: for azimuth cell a (outermost) and
// elevation cell e, the indices of the `candidates` measured directions
// nearest (by grid_chord_distance) to the cell's centre (a + 0.5, e - 89.5),
// nearest first. With fewer directions than candidates, the list repeats
// the nearest ones in order.
std::vector<int16_t> build_direction_grid(const std::vector<double>& elevations,
                                          const std::vector<double>& azimuths, int candidates);

}  // namespace vm3d_tools

#endif
