/*
 * Checks the direction grid builder: its distance measure, the order of candidates within a cell,
 * and what fills a cell when there are too few directions.
 */
#include "tools/hrtf_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(HrtfGrid, ChordDistanceUsesTheWarpedAzimuth)
{
    // Warping shows in both values: 1.99990 is 2 cos(0.01), so opposite azimuths end up about 0.02
    // radians off half a turn, and 360 degrees does not quite coincide with 0.
    EXPECT_NEAR(vm3d_tools::grid_chord_distance(0, 0, 0, 180), 1.99990, 1e-5);
    EXPECT_NEAR(vm3d_tools::grid_chord_distance(0, 0, 0, 360), 0.000386, 1e-6);
    EXPECT_EQ(vm3d_tools::grid_chord_distance(30, 70, 30, 70), 0.0);
    EXPECT_NEAR(vm3d_tools::grid_chord_distance(90, 0, -90, 0), 2.0, 1e-12);
}

TEST(HrtfGrid, CellsListTheNearestDirectionsNearestFirst)
{
    const std::vector<double> el = {0, 0, 0, 0, 90, -90, 45};
    const std::vector<double> az = {0, 90, 180, 270, 0, 0, 45};
    const int h = 3;
    const std::vector<int16_t> grid = vm3d_tools::build_direction_grid(el, az, h);
    ASSERT_EQ(grid.size(), 64800u * h);
    // Cells run by azimuth, then elevation, one degree each, with h entries per cell. Cell (45,
    // 135) is centred on azimuth 45.5 and elevation 45.5, so direction 6 comes first.
    auto cell = [&](int a, int e) { return &grid[(static_cast<size_t>(a) * 180 + e) * h]; };
    // Worked out by hand: the cell holding each direction lists it first.
    EXPECT_EQ(cell(0, 90)[0], 0);
    EXPECT_EQ(cell(90, 90)[0], 1);
    EXPECT_EQ(cell(180, 90)[0], 2);
    EXPECT_EQ(cell(270, 90)[0], 3);
    EXPECT_EQ(cell(123, 179)[0], 4);
    EXPECT_EQ(cell(10, 0)[0], 5);
    EXPECT_EQ(cell(45, 135)[0], 6);
    // Every cell: its candidates are the h nearest, by increasing distance.
    for (int a = 0; a < 360; a += 7) {
        for (int e = 0; e < 180; e += 11) {
            std::vector<double> d;
            for (size_t i = 0; i < el.size(); ++i)
                d.push_back(vm3d_tools::grid_chord_distance(e - 89.5, a + 0.5, el[i], az[i]));
            std::vector<double> sorted = d;
            std::sort(sorted.begin(), sorted.end());
            // Compares distances rather than indices, so equally distant directions may come in
            // either order. The steps of 7 and 11 sample 884 cells.
            for (int k = 0; k < h; ++k)
                ASSERT_NEAR(d[cell(a, e)[k]], sorted[k], 1e-12) << a << " " << e << " " << k;
        }
    }
}

TEST(HrtfGrid, FewerDirectionsThanCandidatesRepeatInOrder)
{
    const std::vector<int16_t> grid = vm3d_tools::build_direction_grid({0, 0}, {0, 180}, 5);
    // This cell is centred on azimuth 10.5, so direction 0 is nearer than direction 1.
    const int16_t* cell = &grid[(10 * 180 + 90) * 5];
    const std::vector<int16_t> got(cell, cell + 5), expected = {0, 1, 0, 1, 0};
    EXPECT_EQ(got, expected);
}

}  // namespace
