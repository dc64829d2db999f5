#ifndef VM3D_TESTS_SUPPORT_IMAGE_ORACLE_H
#define VM3D_TESTS_SUPPORT_IMAGE_ORACLE_H

#include <vector>

namespace vm3d_test {

// One image source of a box room centred at the origin.
struct OracleImage {
    int cell[3];         // lattice cell: |ix| + |iy| + |iz| reflections
    double position[3];  // i s + (-1)^i c on each axis
    int order;
    // walls of the first path that reaches it (0..5: x-, x+, y-, y+, z-, z+)
    std::vector<int> walls;
};

// Images of orders 0 .. max_order-1 of a source strictly inside the room, in
// the order of a pre-order depth-first walk over the walls x-, x+, y-, y+,
// z-, z+ that enters every cell once. Worked out in integer cell arithmetic:
// mirroring cell i across the wall at -s/2 (possible when i >= 0) gives
// -1 - i, across the wall at +s/2 (when i <= 0) gives 1 - i.
std::vector<OracleImage> oracle_images(const double room[3], const double source[3], int max_order);

// Sample of floor(fs r / 343 + 0.5) for a path of r metres.
int nominal_start(double r, int sample_rate);

}  // namespace vm3d_test

#endif
