// Fast-mode rendering through the public entry points, against a direct
// time-domain convolution in double precision with the measured HRIR pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <random>
#include <vector>

#include "engine/hrtf/direction_lookup.h"
#include "tests/support/direct_convolution.h"
#include "tests/support/hrtf_files.h"
#include "tests/support/test_hrtf_set.h"
#include "tests/support/test_params.h"
#include "tools/hrtf_grid.h"
#include "vellamore3d/engine.h"

namespace {

using vm3d_test::direct_convolution;
using vm3d_test::regular_set;
using vm3d_test::SetDescription;
using vm3d_test::TestHrtfSet;

constexpr double kPi = 3.14159265358979323846;

// Engine-frame position (x right, y backwards, z down) of a direction in
// degrees, azimuth 0 ahead and 90 to the right, elevation +90 up.
std::vector<double> position_of(double azimuth, double elevation, double distance = 2.0)
{
    const double a = azimuth * kPi / 180.0, e = elevation * kPi / 180.0;
    return {distance * std::sin(a) * std::cos(e), -distance * std::cos(a) * std::cos(e),
            -distance * std::sin(e)};
}

// Index of the measured direction at the smallest great-circle angle from
// (azimuth, elevation); the tests only ask for directions a few degrees from
// a measured one, where no reasonable metric disagrees.
int nearest_measured(const SetDescription& d, double azimuth, double elevation)
{
    auto unit = [](double az, double el) {
        const double a = az * kPi / 180.0, e = el * kPi / 180.0;
        return std::vector<double>{std::cos(e) * std::sin(a), std::sin(e),
                                   std::cos(e) * std::cos(a)};
    };
    const std::vector<double> u = unit(azimuth, elevation);
    int best = -1;
    double best_dot = -2.0;
    for (size_t i = 0; i < d.elevations.size(); ++i) {
        const std::vector<double> v = unit(d.azimuths[i], d.elevations[i]);
        const double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
        if (dot > best_dot) {
            best_dot = dot;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// The host layer's fast-mode settings with the given crossfade length.
source_params fast_params(int b, int crossfade)
{
    source_params p = vm3d_test::default_fast_params(b);
    p.crossfade_length = crossfade;
    return p;
}

std::vector<float> random_signal(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(gen);
    return x;
}

// One prepared fast-mode source with a hash built for its block length.
struct FastSource {
    FastSource(TestHrtfSet& set, int b, int crossfade)
        : hrtf(set.get()), params(fast_params(b, crossfade))
    {
        std::memset(&work, 0, sizeof(work));
        std::memset(&hash, 0, sizeof(hash));
        EXPECT_EQ(_luengine_prepare_work_area(&params, &work, hrtf, nullptr), ENGINE_SUCCESS);
        EXPECT_EQ(_luengine_setup_source(&params, &work, hrtf), ENGINE_SUCCESS);
        EXPECT_EQ(_luengine_prepare_hrtf_hash(hrtf, b, &hash, nullptr), ENGINE_SUCCESS);
    }
    ~FastSource()
    {
        _luengine_cleanup_hrtf_hash(&hash);
        _luengine_cleanup_work_area(&params, &work);
    }

    // Submits block `index` of `input`, renders it into the same block of
    // `left` and `right`, and answers the code of the output call.
    int32_t render(const std::vector<float>& input, size_t index, const std::vector<double>& pos,
                   std::vector<float>& left, std::vector<float>& right,
                   const hrtf_hash* with_hash = nullptr)
    {
        const int b = params.block_length;
        std::memcpy(params.geometry.source_position, pos.data(), 3 * sizeof(double));
        EXPECT_EQ(_luengine_submit_idata(&params, &work, input.data() + index * b), ENGINE_SUCCESS);
        EXPECT_EQ(_luengine_produce_support(&params, &work), ENGINE_SUCCESS);
        return _luengine_produce_odata(&params, &work, hrtf, with_hash ? with_hash : &hash,
                                       left.data() + index * b, right.data() + index * b);
    }

    hrtf_data* hrtf;
    source_params params;
    work_area work;
    hrtf_hash hash;
};

// Largest deviation from the oracle over [begin, end), relative to the RMS of
// the oracle over the whole signal.
double relative_error(const std::vector<float>& got, const std::vector<double>& want, size_t begin,
                      size_t end)
{
    double worst = 0.0;
    for (size_t i = begin; i < end; ++i)
        worst = std::max(worst, std::fabs(got[i] - want[i]));
    return worst / vm3d_test::rms(want);
}

// Float rendering with FFTs of 2B points stays within this fraction of the
// RMS of the double-precision convolution (observed: at most 7.2e-7).
constexpr double kTolerance = 2e-6;

// A static source over many blocks is the full linear convolution of the
// input with the nearest measured pair, whatever the partition count. The
// crossfade length is non-zero, so every block after the first also has a
// previous direction (the same one).
TEST(FastRenderer, StaticSourceEqualsDirectConvolution)
{
    struct Case {
        int b;
        int hrir_length;
        double azimuth, elevation;
    };
    const Case cases[] = {
        {32, 20, 62.0, 28.0},    // L' < B: one zero-padded partition
        {32, 32, 301.0, -31.0},  // L' = B
        {32, 64, 178.0, 2.0},    // two partitions
        {32, 128, 89.0, 59.0},   // four partitions
        {24, 48, 14.0, -88.0},   // 2B not a power of two
    };
    for (const Case& c : cases) {
        const int b = c.b;
        SCOPED_TRACE(testing::Message() << "B " << b << " L' " << c.hrir_length);
        const SetDescription d = regular_set(30.0, 30.0, c.hrir_length, 48000, 3, 5);
        TestHrtfSet set(d);
        FastSource src(set, b, b / 2);
        const size_t blocks = 16;
        const std::vector<float> x = random_signal(blocks * b, 21);
        std::vector<float> left(x.size()), right(x.size());
        const std::vector<double> pos = position_of(c.azimuth, c.elevation);
        for (size_t k = 0; k < blocks; ++k)
            ASSERT_EQ(src.render(x, k, pos, left, right), ENGINE_SUCCESS) << "block " << k;

        const int pair = nearest_measured(d, c.azimuth, c.elevation);
        const std::vector<double> want_l = direct_convolution(x, d.left[pair]);
        const std::vector<double> want_r = direct_convolution(x, d.right[pair]);
        EXPECT_LT(relative_error(left, want_l, 0, x.size()), kTolerance);
        EXPECT_LT(relative_error(right, want_r, 0, x.size()), kTolerance);
    }
}

// A unit impulse gives the HRIR pair itself, partition after partition.
TEST(FastRenderer, ImpulseGivesTheHrirPair)
{
    const int b = 16, length = 2 * b;
    const SetDescription d = regular_set(45.0, 45.0, length, 48000, 2, 9);
    TestHrtfSet set(d);
    FastSource src(set, b, b);
    std::vector<float> x(3 * b, 0.0f);
    x[0] = 1.0f;
    std::vector<float> left(x.size()), right(x.size());
    const std::vector<double> pos = position_of(270.0, -45.0);
    for (size_t k = 0; k < 3; ++k)
        ASSERT_EQ(src.render(x, k, pos, left, right), ENGINE_SUCCESS);
    const int pair = nearest_measured(d, 270.0, -45.0);
    for (int i = 0; i < 3 * b; ++i) {
        const float want_l = i < length ? d.left[pair][i] : 0.0f;
        const float want_r = i < length ? d.right[pair][i] : 0.0f;
        EXPECT_NEAR(left[i], want_l, 1e-6) << i;
        EXPECT_NEAR(right[i], want_r, 1e-6) << i;
    }
}

// An output call without a new submit renders the kept input block again as
// the next block.
TEST(FastRenderer, OutputWithoutSubmitRepeatsTheKeptBlock)
{
    const int b = 16;
    const SetDescription d = regular_set(45.0, 45.0, 2 * b, 48000, 2, 4);
    TestHrtfSet set(d);
    FastSource src(set, b, b);
    const std::vector<float> block = random_signal(b, 12);
    const std::vector<double> pos = position_of(90.0, 0.0);
    std::memcpy(src.params.geometry.source_position, pos.data(), 3 * sizeof(double));
    ASSERT_EQ(_luengine_submit_idata(&src.params, &src.work, block.data()), ENGINE_SUCCESS);
    std::vector<float> x, left(3 * b), right(3 * b);
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(_luengine_produce_odata(&src.params, &src.work, src.hrtf, &src.hash,
                                          left.data() + k * b, right.data() + k * b),
                  ENGINE_SUCCESS);
        x.insert(x.end(), block.begin(), block.end());
    }
    const int pair = nearest_measured(d, 90.0, 0.0);
    EXPECT_LT(relative_error(left, direct_convolution(x, d.left[pair]), 0, x.size()), kTolerance);
    EXPECT_LT(relative_error(right, direct_convolution(x, d.right[pair]), 0, x.size()), kTolerance);
}

// A change of direction: the block moves linearly from the old pair's output
// to the new pair's over the crossfade length (w = i / n), then the new pair
// alone; the first block has no crossfade (its previous direction, the zero
// position ahead, does not enter).
TEST(FastRenderer, DirectionChangeCrossfadesLinearly)
{
    struct Case {
        int b;
        int hrir_length;
        int crossfade;
    };
    const Case cases[] = {
        {32, 64, 16},  // part of the block, over two partitions of history
        {32, 64, 32},  // the whole block: the new weight never reaches 1
        {32, 64, 31},  // all but the last sample
        {32, 64, 0},   // switch at the block boundary
        {32, 16, 5},   // a crossfade length that is no multiple of four
        {24, 24, 24},  // 2B not a power of two, fade over the whole block
    };
    const double az_a = 121.0, el_a = -29.0, az_b = 239.0, el_b = 31.0;
    for (const Case& c : cases) {
        const int b = c.b;
        SCOPED_TRACE(testing::Message()
                     << "B " << b << " L' " << c.hrir_length << " crossfade " << c.crossfade);
        const SetDescription d = regular_set(30.0, 30.0, c.hrir_length, 48000, 3, 17);
        TestHrtfSet set(d);
        FastSource src(set, b, c.crossfade);
        const size_t blocks = 8, change = 4;
        const std::vector<float> x = random_signal(blocks * b, 33);
        std::vector<float> left(x.size()), right(x.size());
        for (size_t k = 0; k < blocks; ++k) {
            const std::vector<double> pos =
                k < change ? position_of(az_a, el_a) : position_of(az_b, el_b);
            ASSERT_EQ(src.render(x, k, pos, left, right), ENGINE_SUCCESS) << "block " << k;
        }
        const int pa = nearest_measured(d, az_a, el_a), pb = nearest_measured(d, az_b, el_b);
        ASSERT_NE(pa, pb);
        const std::vector<double> a_l = direct_convolution(x, d.left[pa]);
        const std::vector<double> a_r = direct_convolution(x, d.right[pa]);
        const std::vector<double> b_l = direct_convolution(x, d.left[pb]);
        const std::vector<double> b_r = direct_convolution(x, d.right[pb]);
        std::vector<double> want_l(x.size()), want_r(x.size());
        for (size_t s = 0; s < x.size(); ++s) {
            const size_t k = s / b, i = s % b;
            double w = 1.0;  // weight of the new direction
            if (k < change)
                w = 0.0;
            else if (k == change && static_cast<int>(i) < c.crossfade)
                w = static_cast<double>(i) / c.crossfade;
            want_l[s] = (1.0 - w) * a_l[s] + w * b_l[s];
            want_r[s] = (1.0 - w) * a_r[s] + w * b_r[s];
        }
        EXPECT_LT(relative_error(left, want_l, 0, x.size()), kTolerance);
        EXPECT_LT(relative_error(right, want_r, 0, x.size()), kTolerance);
    }
}

// What a failed block must leave alone.
struct CarriedState {
    explicit CarriedState(const work_area& w)
    {
        const int b = w.block_length;
        const auto* prev = reinterpret_cast<const float*>(w.fast_previous_block);
        previous_block.assign(prev, prev + 2 * b);
        for (int k = 0; k < w.fast_partitions; ++k) {
            const auto* s = reinterpret_cast<const float*>(w.fast_input_spectra[k]);
            spectra.insert(spectra.end(), s, s + 4 * b);
        }
        position.assign(w.previous_source_position, w.previous_source_position + 3);
        have_previous = w.have_previous_direction;
    }
    bool operator==(const CarriedState& o) const
    {
        return previous_block == o.previous_block && spectra == o.spectra &&
               position == o.position && have_previous == o.have_previous;
    }
    std::vector<float> previous_block, spectra;
    std::vector<double> position;
    int have_previous;
};

// A refused block writes no output and keeps the carried state, so the next
// good block continues the convolution as if the refused one never happened.
TEST(FastRenderer, RefusedBlockLeavesOutputsAndStateUntouched)
{
    const int b = 32;
    const SetDescription d = regular_set(30.0, 30.0, 2 * b, 48000, 3, 3);
    TestHrtfSet set(d);
    FastSource src(set, b, b / 2);

    hrtf_hash unbuilt = src.hash;
    unbuilt.magic = 0;
    hrtf_hash other_block = src.hash;
    other_block.block_length = 2 * b;
    hrtf_hash other_rate = src.hash;
    other_rate.sample_rate = 44100;
    hrtf_hash other_length = src.hash;
    other_length.hrir_length = b;
    hrtf_hash other_count = src.hash;
    other_count.direction_count -= 1;

    struct Case {
        const char* what;
        const hrtf_hash* hash;  // null: no hash at all
        int32_t code;
    };
    const Case cases[] = {
        {"no hash", nullptr, NULL_ARGUMENT},
        {"unbuilt", &unbuilt, HRTF_HASH_NONINIT},
        {"block length", &other_block, UNSUITABLE_HASH},
        {"sample rate", &other_rate, UNSUITABLE_HASH},
        {"HRIR length", &other_length, UNSUITABLE_HASH},
        {"direction count", &other_count, UNSUITABLE_HASH},
    };

    const size_t blocks = 6;
    const std::vector<float> x = random_signal(blocks * b, 44);
    std::vector<float> left(x.size()), right(x.size());
    const std::vector<double> pos = position_of(32.0, 1.0);
    const std::vector<double> moved = position_of(200.0, -60.0);
    for (size_t k = 0; k < 3; ++k)
        ASSERT_EQ(src.render(x, k, pos, left, right), ENGINE_SUCCESS);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CarriedState before(src.work);
        std::vector<float> out_l(b, 7.0f), out_r(b, -7.0f);
        // a new input block and a new position, neither of which may stick
        std::memcpy(src.params.geometry.source_position, moved.data(), 3 * sizeof(double));
        ASSERT_EQ(_luengine_submit_idata(&src.params, &src.work, x.data() + 5 * b), ENGINE_SUCCESS);
        const hrtf_hash* h = c.hash;
        EXPECT_EQ(_luengine_produce_odata(&src.params, &src.work, src.hrtf, h, out_l.data(),
                                          out_r.data()),
                  c.code);
        EXPECT_EQ(out_l, std::vector<float>(b, 7.0f));
        EXPECT_EQ(out_r, std::vector<float>(b, -7.0f));
        EXPECT_TRUE(CarriedState(src.work) == before);
    }
    for (size_t k = 3; k < blocks; ++k)
        ASSERT_EQ(src.render(x, k, pos, left, right), ENGINE_SUCCESS);

    const int pair = nearest_measured(d, 32.0, 1.0);
    EXPECT_LT(relative_error(left, direct_convolution(x, d.left[pair]), 0, x.size()), kTolerance);
    EXPECT_LT(relative_error(right, direct_convolution(x, d.right[pair]), 0, x.size()), kTolerance);
}

// A hash that suits the data set passed in but holds fewer partitions than
// the work area was prepared for is refused before any spectrum is read.
TEST(FastRenderer, HashWithFewerPartitionsThanWorkAreaIsRefused)
{
    const int b = 32;
    TestHrtfSet long_set(regular_set(30.0, 30.0, 2 * b, 48000, 3, 3));
    TestHrtfSet short_set(regular_set(30.0, 30.0, b, 48000, 3, 3));
    FastSource src(long_set, b, b / 2);  // two partitions
    hrtf_hash short_hash;
    std::memset(&short_hash, 0, sizeof(short_hash));
    ASSERT_EQ(_luengine_prepare_hrtf_hash(short_set.get(), b, &short_hash, nullptr),
              ENGINE_SUCCESS);

    std::vector<float> in(b, 0.5f), out_l(b, 7.0f), out_r(b, 7.0f);
    ASSERT_EQ(_luengine_submit_idata(&src.params, &src.work, in.data()), ENGINE_SUCCESS);
    EXPECT_EQ(_luengine_produce_odata(&src.params, &src.work, short_set.get(), &short_hash,
                                      out_l.data(), out_r.data()),
              UNSUITABLE_HASH);
    EXPECT_EQ(out_l, std::vector<float>(b, 7.0f));
    EXPECT_EQ(src.work.have_previous_direction, 0);
    _luengine_cleanup_hrtf_hash(&short_hash);
}

// A lookup that finds no direction (every candidate of the cell at chord
// distance 1.0 or more) fails the block, for the previous position as for the
// current one, and leaves outputs and state as they were.
TEST(FastRenderer, LookupWithoutDirectionIsInternalFailure)
{
    const int b = 32;
    const SetDescription d = regular_set(30.0, 30.0, b, 48000, 3, 8);
    TestHrtfSet set(d);
    hrtf_data* h = set.get();
    // positions well inside their grid cells, far from the cell borders
    const double az_good = 61.5, el_good = 1.5, az_other = 151.5;
    const int opposite = nearest_measured(d, az_good + 180.0, -el_good);
    const int16_t* grid = h->direction_grid;
    const int cells = 360 * 180 * h->cell_candidates;
    const std::vector<int16_t> saved(grid, grid + cells);
    // The cell of (azimuth, elevation) now lists only the opposite direction.
    auto break_cell = [&](double az, double el) {
        const int cell =
            (static_cast<int>(az) * 180 + static_cast<int>(el + 90.0)) * h->cell_candidates;
        for (int k = 0; k < h->cell_candidates; ++k)
            h->direction_grid[cell + k] = static_cast<int16_t>(opposite);
    };

    struct Case {
        const char* what;
        bool break_previous;
    };
    const Case cases[] = {{"previous position", true}, {"current position", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memcpy(h->direction_grid, saved.data(), sizeof(int16_t) * cells);
        FastSource src(set, b, b / 2);
        const std::vector<float> x = random_signal(2 * b, 5);
        std::vector<float> left(x.size()), right(x.size());
        const double az_first = c.break_previous ? az_good : az_other;
        ASSERT_EQ(src.render(x, 0, position_of(az_first, el_good), left, right), ENGINE_SUCCESS);
        break_cell(az_good, el_good);
        const CarriedState before(src.work);
        std::vector<float> out_l(b, 3.0f), out_r(b, 3.0f);
        const std::vector<double> next =
            c.break_previous ? position_of(az_other, el_good) : position_of(az_good, el_good);
        std::memcpy(src.params.geometry.source_position, next.data(), 3 * sizeof(double));
        ASSERT_EQ(_luengine_submit_idata(&src.params, &src.work, x.data() + b), ENGINE_SUCCESS);
        EXPECT_EQ(_luengine_produce_odata(&src.params, &src.work, h, &src.hash, out_l.data(),
                                          out_r.data()),
                  INTERNAL_FAILURE);
        EXPECT_EQ(out_l, std::vector<float>(b, 3.0f));
        EXPECT_EQ(out_r, std::vector<float>(b, 3.0f));
        EXPECT_TRUE(CarriedState(src.work) == before);
    }
    std::memcpy(h->direction_grid, saved.data(), sizeof(int16_t) * cells);
}

}  // namespace

namespace {

// A source position at infinity passes the not-a-number check (the box of
// the fast-mode settings may be infinite too): the block still holds only
// finite samples, from whatever direction the lookup finds, or fails.
TEST(FastRenderer, SourceAtInfinityGivesNoNotANumber)
{
    const int b = 32;
    TestHrtfSet set(regular_set(30.0, 30.0, b, 48000, 3, 8));
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> positions = {
        {inf, 0.0, 0.0}, {0.0, -inf, 0.0}, {0.0, 0.0, inf}, {inf, -inf, inf}, {-inf, inf, -inf}};
    for (const std::vector<double>& pos : positions) {
        SCOPED_TRACE(testing::Message() << pos[0] << " " << pos[1] << " " << pos[2]);
        FastSource src(set, b, b / 2);
        for (double& size : src.params.geometry.room_size)
            size = inf;
        const std::vector<float> x = random_signal(3 * b, 9);
        std::vector<float> left(x.size(), 0.0f), right(x.size(), 0.0f);
        ASSERT_EQ(src.render(x, 0, position_of(45.0, 0.0), left, right), ENGINE_SUCCESS);
        for (size_t k = 1; k < 3; ++k) {
            const int32_t code = src.render(x, k, pos, left, right);
            EXPECT_TRUE(code == ENGINE_SUCCESS || code == INTERNAL_FAILURE) << code;
        }
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
    }
}

}  // namespace

namespace {

// A data set released and another loaded into the same record (the six
// directions of the first in reverse order, each index keeping its HRIR
// pair): the next block looks its directions up in the new set, exactly as a
// source that rendered with the new set all along.
TEST(FastRenderer, SetReloadedAtTheSameAddressIsLookedUpAnew)
{
    const int b = 32;
    const vm3d_tools::HrtfBlockData first = vm3d_test::small_block(48000, b, 3);
    vm3d_tools::HrtfBlockData second = first;
    std::reverse(second.elevations.begin(), second.elevations.end());
    std::reverse(second.azimuths.begin(), second.azimuths.end());
    second.grid = vm3d_tools::build_direction_grid(second.elevations, second.azimuths, 3);
    const std::vector<uint8_t> image_first = vm3d_tools::write_hrtf_image({first});
    const std::vector<uint8_t> image_second = vm3d_tools::write_hrtf_image({second});

    struct Case {
        const char* what;
        double next_azimuth;  // the first block stands at azimuth 80
    };
    const Case cases[] = {{"static", 80.0}, {"turning within the cell's reach", 81.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vm3d_test::LoadedSet reloaded, reference;
        ASSERT_EQ(reloaded.load(image_first, 48000, 0), ENGINE_SUCCESS);
        ASSERT_EQ(reference.load(image_second, 48000, 0), ENGINE_SUCCESS);
        const std::vector<double> start = position_of(80.0, 0.0);
        ASSERT_NE(nearest_hrtf_direction(reloaded.get(), start.data()),
                  nearest_hrtf_direction(reference.get(), start.data()));

        struct Source {
            source_params params;
            work_area work;
            hrtf_hash hash;
        } s[2];
        hrtf_data* sets[2] = {reloaded.get(), reference.get()};
        for (int i = 0; i < 2; ++i) {
            s[i].params = fast_params(b, b / 2);
            std::memset(&s[i].work, 0, sizeof(s[i].work));
            std::memset(&s[i].hash, 0, sizeof(s[i].hash));
            ASSERT_EQ(_luengine_prepare_work_area(&s[i].params, &s[i].work, sets[i], nullptr),
                      ENGINE_SUCCESS);
            ASSERT_EQ(_luengine_prepare_hrtf_hash(sets[i], b, &s[i].hash, nullptr), ENGINE_SUCCESS);
        }
        const std::vector<float> x = random_signal(2 * b, 21);
        std::vector<float> left[2], right[2];
        auto block = [&](int i, size_t k, const std::vector<double>& pos) {
            std::memcpy(s[i].params.geometry.source_position, pos.data(), 3 * sizeof(double));
            left[i].assign(b, 0.0f);
            right[i].assign(b, 0.0f);
            ASSERT_EQ(_luengine_submit_idata(&s[i].params, &s[i].work, x.data() + k * b),
                      ENGINE_SUCCESS);
            ASSERT_EQ(_luengine_produce_odata(&s[i].params, &s[i].work, sets[i], &s[i].hash,
                                              left[i].data(), right[i].data()),
                      ENGINE_SUCCESS);
        };
        block(0, 0, start);
        block(1, 0, start);
        ASSERT_NE(left[0], left[1]);

        // the host's order: the cache goes, the set goes, the new set comes
        // into the same record, the cache is built again
        ASSERT_EQ(_luengine_cleanup_hrtf_hash(&s[0].hash), ENGINE_SUCCESS);
        ASSERT_EQ(_luengine_cleanup_hrtf(reloaded.get()), ENGINE_SUCCESS);
        ASSERT_EQ(reloaded.load(image_second, 48000, 0), ENGINE_SUCCESS);
        ASSERT_EQ(_luengine_prepare_hrtf_hash(reloaded.get(), b, &s[0].hash, nullptr),
                  ENGINE_SUCCESS);

        const std::vector<double> next = position_of(c.next_azimuth, 0.0);
        block(0, 1, next);
        block(1, 1, next);
        EXPECT_EQ(left[0], left[1]);
        EXPECT_EQ(right[0], right[1]);
        for (int i = 0; i < 2; ++i) {
            _luengine_cleanup_hrtf_hash(&s[i].hash);
            _luengine_cleanup_work_area(&s[i].params, &s[i].work);
        }
    }
}

}  // namespace
