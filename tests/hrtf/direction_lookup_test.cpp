#include "engine/hrtf/direction_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

struct AngleCase {
    const char* name;
    double position[3];
    double azimuth;
    double elevation;
};

TEST(PositionToDirection, AnglesOfEnginePositions)
{
    // Engine frame: x right, y backwards, z down.
    const AngleCase cases[] = {
        {"ahead", {0, -1, 0}, 0, 0},
        {"right", {1, 0, 0}, 90, 0},
        {"behind", {0, 1, 0}, 180, 0},
        {"left", {-1, 0, 0}, 270, 0},
        {"up", {0, 0, -1}, 0, 90},
        {"down", {0, 0, 1}, 0, -90},
        {"head centre", {0, 0, 0}, 0, 0},
        {"ahead right", {1, -1, 0}, 45, 0},
        {"behind right", {1, 1, 0}, 135, 0},
        {"behind left", {-1, 1, 0}, 225, 0},
        {"ahead left", {-1, -1, 0}, 315, 0},
        {"ahead raised", {0, -1, -1}, 0, 45},
        {"behind lowered, other unit", {0, 250, 250}, 180, -45},
        {"a hair left of ahead", {-1e-20, -1, 0}, 360, 0},
    };
    for (const AngleCase& c : cases) {
        double az = -1, el = -1, r = -1;
        position_to_direction(c.position, &az, &el, &r);
        EXPECT_NEAR(az, c.azimuth, 1e-9) << c.name;
        EXPECT_NEAR(el, c.elevation, 1e-9) << c.name;
        const double p[3] = {c.position[0], c.position[1], c.position[2]};
        EXPECT_NEAR(r, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1e-12) << c.name;
    }
    // The fallbacks are exact, and a tiny negative raw azimuth reaches 360 exactly.
    double az, el;
    const double centre[3] = {0, 0, 0}, up[3] = {0, 0, -1}, wrap[3] = {-1e-20, -1, 0};
    position_to_direction(centre, &az, &el, nullptr);
    EXPECT_EQ(az, 0.0);
    EXPECT_EQ(el, 0.0);
    position_to_direction(up, &az, &el, nullptr);
    EXPECT_EQ(az, 0.0);
    position_to_direction(wrap, &az, &el, nullptr);
    EXPECT_EQ(az, 360.0);
}

TEST(DirectionGridCell, CellRule)
{
    struct Case {
        double azimuth, elevation;
        int32_t h;
        int32_t azimuth_cell, elevation_cell;
    };
    const Case cases[] = {
        {0, -90, 3, 0, 0},       {0, 0, 3, 0, 90},
        {90.7, -0.5, 4, 90, 89}, {359.999, 89.999, 2, 359, 179},
        {360, 0, 3, 359, 90},    {0, 90, 3, 0, 179},
        {360, 90, 15, 359, 179}, {180, -89.5, 1, 180, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(direction_grid_cell(c.azimuth, c.elevation, c.h),
                  (c.azimuth_cell * 180 + c.elevation_cell) * c.h)
            << c.azimuth << " " << c.elevation;
}

TEST(DirectionChordDistance, HandValues)
{
    struct Case {
        double el1, az1, el2, az2, distance;
    };
    // Worked out separately from (cos el sin az, sin el, cos el cos(az pi/180.8)).
    const Case cases[] = {
        {0, 0, 0, 180, 1.999903384706381},    // not 2
        {0, 0, 0, 360, 0.00038644250544606},  // not 0
        {0, 90, 0, 270, 2.000193202586849},  {59, 0, 0, 0, 0.9848471202069341},
        {61, 0, 0, 0, 1.0150767259214082},   {-45, 30, 10, 200, 1.9066606232168848},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(direction_chord_distance(c.el1, c.az1, c.el2, c.az2), c.distance, 1e-12)
            << c.el1 << "," << c.az1 << " to " << c.el2 << "," << c.az2;
        EXPECT_NEAR(direction_chord_distance(c.el2, c.az2, c.el1, c.az1), c.distance, 1e-12);
    }
    const double self[][2] = {{0, 0}, {90, 0}, {-90, 270}, {33.3, 123.4}, {0, 360}};
    for (const auto& s : self)
        EXPECT_EQ(direction_chord_distance(s[0], s[1], s[0], s[1]), 0.0);
}

// A set with hand-placed directions and a grid whose cells hold only what a
// test puts there (every other entry is outside the set).
class DirectionSet {
public:
    static constexpr int32_t kH = 4;

    DirectionSet()
    {
        // index: 0 ahead, 1 right, 2 behind, 3 left, 4 up, 5 down,
        // 6 right again (a tie with 1), 7 elevation 59, 8 elevation 61
        elevations_ = {0, 0, 0, 0, 90, -90, 0, 59, 61};
        azimuths_ = {0, 90, 180, 270, 0, 0, 90, 0, 0};
        grid_.assign(360 * 180 * kH, -1);
        std::memset(&set_, 0, sizeof(set_));
        set_.magic = HRTF_DATA_MAGIC;
        set_.direction_count = static_cast<int32_t>(elevations_.size());
        set_.cell_candidates = kH;
        set_.direction_grid = grid_.data();
        set_.elevations = elevations_.data();
        set_.azimuths = azimuths_.data();
    }

    void set_cell(int32_t azimuth_cell, int32_t elevation_cell, std::vector<int16_t> entries)
    {
        entries.resize(kH, -1);
        for (int32_t k = 0; k < kH; ++k)
            grid_[(azimuth_cell * 180 + elevation_cell) * kH + k] = entries[k];
    }

    hrtf_data* get() { return &set_; }

private:
    std::vector<double> elevations_, azimuths_;
    std::vector<int16_t> grid_;
    hrtf_data set_;
};

TEST(NearestHrtfDirection, SearchOfOneCell)
{
    struct Case {
        const char* name;
        double position[3];
        int32_t azimuth_cell, elevation_cell;
        std::vector<int16_t> candidates;
        int32_t expected;
    };
    const int16_t n = 9;  // direction count: the first index outside the set
    const Case cases[] = {
        {"ahead", {0, -1, 0}, 0, 90, {2, 0, 3}, 0},
        {"right", {1, 0, 0}, 90, 90, {0, 1, 2}, 1},
        {"behind", {0, 1, 0}, 180, 90, {3, 1, 2}, 2},
        {"left", {-1, 0, 0}, 270, 90, {3}, 3},
        {"up falls into elevation cell 179", {0, 0, -1}, 0, 179, {5, 4}, 4},
        {"head centre reads the cell of (0, 0)", {0, 0, 0}, 0, 90, {0}, 0},
        {"azimuth 360 falls into cell 359", {-1e-20, -1, 0}, 359, 90, {0}, 0},
        {"tie: the first listed wins", {1, 0, 0}, 90, 90, {0, 6, 1}, 6},
        {"tie, other order", {1, 0, 0}, 90, 90, {1, 6}, 1},
        {"a nearer later candidate wins", {0, -1, 0}, 0, 90, {7, 0}, 0},
        {"nothing under 1.0", {0, -1, 0}, 0, 90, {2, 3, 1, 5}, -1},
        {"just under the bound qualifies", {0, -1, 0}, 0, 90, {8, 7}, 7},
        {"just over the bound never does", {0, -1, 0}, 0, 90, {8, 2}, -1},
        {"entries outside the set are skipped", {1, 0, 0}, 90, 90, {-3, n, 32767, 1}, 1},
        {"only entries outside the set", {0, -1, 0}, 0, 90, {-1, n, -32768, 100}, -1},
    };
    // One memo carried through all cases: every case builds another set,
    // often at the same address, with other candidates under the same
    // position, so nothing an earlier case left may decide a later answer.
    direction_memo memo;
    direction_memo_clear(&memo);
    for (const Case& c : cases) {
        DirectionSet set;
        set.set_cell(c.azimuth_cell, c.elevation_cell, c.candidates);
        // The cells next to the intended one answer differently, so a wrong
        // cell rule shows.
        if (c.elevation_cell == 179)
            set.set_cell(c.azimuth_cell + 1, 0, {5});
        if (c.elevation_cell == 90)
            set.set_cell(c.azimuth_cell, 89, {c.expected == 0 ? int16_t(2) : int16_t(0)});
        EXPECT_EQ(nearest_hrtf_direction(set.get(), c.position), c.expected) << c.name;
        for (int pass = 0; pass < 2; ++pass)
            EXPECT_EQ(nearest_hrtf_direction_memo(set.get(), c.position, &memo), c.expected)
                << c.name << ", memo pass " << pass;
    }
}

// The memo answers what the plain lookup answers along a slow walk over the
// sphere (a new cell every few steps, the poles and azimuth 360 included),
// with two data sets taking turns and a candidate's angle changed in place.
TEST(NearestHrtfDirection, MemoFollowsSetsAndPositions)
{
    auto grid_set = [](double step, std::vector<double>& el, std::vector<double>& az,
                       std::vector<int16_t>& grid, hrtf_data& set) {
        for (double e = -90.0; e <= 90.0; e += step)
            for (double a = 0.0; a < 360.0; a += step) {
                el.push_back(e);
                az.push_back(a);
            }
        // each cell lists the three directions nearest its centre (by angle)
        const int h = 3;
        grid.assign(360 * 180 * h, 0);
        for (int ia = 0; ia < 360; ++ia)
            for (int ie = 0; ie < 180; ++ie) {
                const double ca = (ia + 0.5) * M_PI / 180.0, ce = (ie - 89.5) * M_PI / 180.0;
                std::vector<std::pair<double, int>> ranked;
                for (size_t d = 0; d < el.size(); ++d) {
                    const double de = el[d] * M_PI / 180.0, da = az[d] * M_PI / 180.0;
                    const double dot = std::cos(ce) * std::cos(de) * std::cos(ca - da) +
                                       std::sin(ce) * std::sin(de);
                    ranked.push_back({-dot, static_cast<int>(d)});
                }
                std::partial_sort(ranked.begin(), ranked.begin() + h, ranked.end());
                for (int k = 0; k < h; ++k)
                    grid[(ia * 180 + ie) * h + k] = static_cast<int16_t>(ranked[k].second);
            }
        std::memset(&set, 0, sizeof(set));
        set.magic = HRTF_DATA_MAGIC;
        set.direction_count = static_cast<int32_t>(el.size());
        set.cell_candidates = h;
        set.direction_grid = grid.data();
        set.elevations = el.data();
        set.azimuths = az.data();
    };
    std::vector<double> el_a, az_a, el_b, az_b;
    std::vector<int16_t> grid_a, grid_b;
    hrtf_data a, b;
    grid_set(30.0, el_a, az_a, grid_a, a);
    grid_set(45.0, el_b, az_b, grid_b, b);

    direction_memo memo;
    direction_memo_clear(&memo);
    int answered = 0;
    for (int step = 0; step < 2000; ++step) {
        const double azimuth = std::fmod(step * 0.37, 360.0) * M_PI / 180.0;
        const double elevation = std::sin(step * 0.004) * M_PI / 2.0;
        const double p[3] = {std::sin(azimuth) * std::cos(elevation),
                             -std::cos(azimuth) * std::cos(elevation), -std::sin(elevation)};
        const double pole[3] = {0.0, 0.0, step % 2 ? -1.0 : 1.0};
        const double edge[3] = {-1e-20, -1.0, 0.0};  // azimuth 360
        const double* positions[] = {p, p, pole, edge};
        hrtf_data* set = (step / 7) % 3 == 2 ? &b : &a;
        // the direction nearest azimuth 360 moves away under an unchanged address
        if (step == 1000)
            el_a[grid_a[(359 * 180 + 90) * 3]] = 80.0;
        for (const double* q : positions) {
            const int32_t want = nearest_hrtf_direction(set, q);
            ASSERT_EQ(nearest_hrtf_direction_memo(set, q, &memo), want) << "step " << step;
            answered += want >= 0;
        }
    }
    EXPECT_GT(answered, 4000);
}

TEST(NearestHrtfDirection, OddPositionsAndCandidateCounts)
{
    DirectionSet set;
    set.set_cell(0, 90, {0});
    const double ahead[3] = {0, -1, 0};
    ASSERT_EQ(nearest_hrtf_direction(set.get(), ahead), 0);

    // A coordinate that is not a number fails both guards, so the angles take
    // their fallback of 0 and the search stays in the cell of (0, 0).
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double odd[][3] = {{nan, -1, 0}, {0, nan, 0}, {0, -1, nan}, {inf, -1, 0}};
    for (const auto& p : odd) {
        double az = -1, el = -1;
        position_to_direction(p, &az, &el, nullptr);
        EXPECT_EQ(az, 0.0);
        EXPECT_EQ(el, 0.0);
        EXPECT_EQ(nearest_hrtf_direction(set.get(), p), 0);
    }

    for (int32_t h : {0, -1}) {
        set.get()->cell_candidates = h;
        EXPECT_EQ(nearest_hrtf_direction(set.get(), ahead), -1) << h;
    }
}

}  // namespace
