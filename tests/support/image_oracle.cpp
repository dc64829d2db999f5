/*
 * Lists the mirror images of a source in a box room by a recursive walk over lattice cells, and
 * converts a path length into a sample index. Each step reflects one axis and raises the magnitude
 * of its cell index by one, so a cell has the same depth along whichever path reaches it.
 */
#include "tests/support/image_oracle.h"

#include <cmath>
#include <cstdlib>
#include <set>
#include <tuple>

namespace vm3d_test {

namespace {

struct Walker {
    const double* room;
    const double* source;
    int max_order;
    std::set<std::tuple<int, int, int>> seen;
    std::vector<OracleImage> out;

    void visit(const int cell[3], int depth, std::vector<int>& walls)
    {
        if (depth >= max_order)
            return;
        OracleImage image;
        for (int a = 0; a < 3; ++a) {
            image.cell[a] = cell[a];
            // Odd cells mirror the source: with room 4 and source 1, cell -1 lies at -4 - 1 = -5,
            // the reflection of 1 across the wall at -2.
            const double c = (cell[a] % 2 == 0) ? source[a] : -source[a];
            image.position[a] = cell[a] * room[a] + c;
        }
        image.order = depth;
        image.walls = walls;
        out.push_back(image);
        for (int k = 0; k < 6; ++k) {
            const int a = k / 2;
            int child[3] = {cell[0], cell[1], cell[2]};
            if (k % 2 == 0) {
                if (cell[a] < 0)
                    continue;
                child[a] = -1 - cell[a];
            } else {
                if (cell[a] > 0)
                    continue;
                child[a] = 1 - cell[a];
            }
            if (std::abs(child[0]) >= max_order || std::abs(child[1]) >= max_order ||
                std::abs(child[2]) >= max_order)
                continue;
            // The origin needs no entry, as no step produces 0 on the axis it changes.
            if (!seen.insert(std::make_tuple(child[0], child[1], child[2])).second)
                continue;
            // The whole recursion shares this list, so the push is undone after the visit; each
            // image holds its own copy.
            walls.push_back(k);
            visit(child, depth + 1, walls);
            walls.pop_back();
        }
    }
};

}  // namespace

std::vector<OracleImage> oracle_images(const double room[3], const double source[3], int max_order)
{
    Walker w{room, source, max_order, {}, {}};
    const int origin[3] = {0, 0, 0};
    std::vector<int> walls;
    w.visit(origin, 0, walls);
    return w.out;
}

// Rounds to the nearest sample: 3.43 m at 48000 Hz gives 480.
int nominal_start(double r, int sample_rate)
{
    return static_cast<int>(std::floor(sample_rate * r / 343.0 + 0.5));
}

}  // namespace vm3d_test
