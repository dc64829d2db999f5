/*
 * Tests hrir_synthesize, which turns a direction into a left and right HRIR, either by copying the
 * nearest measured pair or by blending three measured ones into a delayed minimum-phase pair.
 * Except for the rounding test at the end, a test builds a synthetic set, lets the engine prepare
 * a RoomWork from it, and calls synthesize(), which returns a copy of the output and whatever was
 * printed. The oracles recompute selection, mean magnitude and minimum phase from the set alone,
 * in double precision. Between calls the tests change the interpolation switch, the set's head
 * radius or fields of a hash, so the synthesis has to read these afresh at every call.
 */
#include "engine/hrtf/hrir_synthesis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/hrtf/direction_lookup.h"
#include "engine/render/work_area_frames.h"
#include "tests/support/test_hrtf_set.h"
#include "tests/support/test_params.h"

namespace {

using vm3d_test::regular_set;
using vm3d_test::TestHrtfSet;

// The zero counts worked out by hand for the interpolated cases assume this rate; changing it
// means working them out again.
constexpr int32_t kRate = 48000;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A room-mode work area prepared by the engine for block length B.
class RoomWork {
public:
    // The set must outlive this object's use in a test, because the same set is passed again to
    // every synthesis. The constructor cannot fail a test by itself, so it keeps the engine's
    // return code in `prepared`, and the tests assert that it is 0 before they touch `work`.
    RoomWork(const hrtf_data* set, int32_t block_length)
        : params(vm3d_test::default_room_params(block_length, 4 * block_length))
    {
        std::memset(&work, 0, sizeof(work));
        prepared = _luengine_prepare_work_area(&params, &work, set, nullptr);
    }
    ~RoomWork()
    {
        // Cleanup runs only for a work area whose preparation succeeded, and with the same params
        // that prepared it.
        if (prepared == 0)
            _luengine_cleanup_work_area(&params, &work);
    }
    // A copy would hold the same buffer pointers, and both destructors would then clean them up.
    RoomWork(const RoomWork&) = delete;
    RoomWork& operator=(const RoomWork&) = delete;

    source_params params;
    work_area work;
    int32_t prepared;
};

// Holds copies, since the next synthesis on the same work area overwrites its output buffers. This
// lets a test keep a plain and a cached result side by side. An empty `printed` means that no
// internal error was reported.
struct Pair {
    std::vector<float> left, right;
    std::string printed;
};

// Runs the synthesis with the pair filled with garbage beforehand, so that a
// result that is not written shows.
Pair synthesize(RoomWork& room, const hrtf_data* set, const hrtf_hash* hash, double azimuth,
                double elevation, int32_t order)
{
    const int32_t length = set->hrir_length;
    std::fill(room.work.hrir_left, room.work.hrir_left + length, 9.0f);
    std::fill(room.work.hrir_right, room.work.hrir_right + length, 9.0f);
    // Only one stdout capture can be active at a time in GoogleTest, so it is opened and closed
    // around this single call, and nothing in between may return early.
    testing::internal::CaptureStdout();
    hrir_synthesize(&room.params, &room.work, set, hash, azimuth, elevation, order);
    Pair pair;
    pair.printed = testing::internal::GetCapturedStdout();
    pair.left.assign(room.work.hrir_left, room.work.hrir_left + length);
    pair.right.assign(room.work.hrir_right, room.work.hrir_right + length);
    return pair;
}

std::vector<float> measured(const float* const* hrirs, int32_t index, int32_t length)
{
    return std::vector<float>(hrirs[index], hrirs[index] + length);
}

// Accepts negative zero and rejects NaN. The 9.0 that synthesize() writes beforehand also fails
// here, so a true result shows that the engine cleared the buffer itself.
bool all_zero(const std::vector<float>& v)
{
    return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}

// ---------------------------------------------------------------- oracles

double oracle_chord(double el1, double az1, double el2, double az2)
{
    // The sine term divides the azimuth by 180 and the cosine term by 180.8, the rule
    // direction_chord_distance is tested against. The oracle has to keep both divisors, or its
    // ranking could differ from the engine's for directions at nearly equal distances.
    auto vec = [](double el, double az, double* v) {
        const double e = el / 180.0 * M_PI;
        v[0] = std::cos(e) * std::sin(az / 180.0 * M_PI);
        v[1] = std::sin(e);
        v[2] = std::cos(e) * std::cos(az / 180.8 * M_PI);
    };
    double a[3], b[3];
    vec(el1, az1, a);
    vec(el2, az2, b);
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

struct Winner {
    int32_t index;  // direction index in the set
    double distance;
};

// The candidates of a direction's grid cell, nearest first, that lie closer
// than 1.0 (earliest listed on ties), at most three.
std::vector<Winner> oracle_winners(const hrtf_data* set, double azimuth, double elevation)
{
    const int32_t h = set->cell_candidates;
    // The casts truncate, so the angles must already lie in 0 to 360 and -90 to 90. The upper ends
    // have no cell of their own and share the last one: azimuth 200 with elevation 90 gives ia =
    // 200 and ie = min(179, 180) = 179, so with h = 4 the cell starts at (200 * 180 + 179) * 4 =
    // 144716.
    const int32_t ia = std::min(359, static_cast<int32_t>(azimuth));
    const int32_t ie = std::min(179, static_cast<int32_t>(elevation + 90.0));
    const int16_t* cell = set->direction_grid + (ia * 180 + ie) * h;
    std::vector<Winner> listed;
    for (int32_t k = 0; k < h; ++k) {
        const int32_t c = cell[k];
        // Tested before the index is used, because a cell may hold entries that name no direction
        // of the set.
        if (c < 0 || c >= set->direction_count)
            continue;
        const double d = oracle_chord(elevation, azimuth, set->elevations[c], set->azimuths[c]);
        if (d < 1.0)  // false for NaN
            listed.push_back({c, d});
    }
    // Stability matters: of two equal distances the one listed first in the cell must stay first,
    // which std::sort would not guarantee.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const Winner& a, const Winner& b) { return a.distance < b.distance; });
    if (listed.size() > 3)
        listed.resize(3);
    return listed;
}

using Spectrum = std::vector<std::complex<double>>;

// Naive DFT of length n; sign -1 forward, +1 backward; no scaling.
Spectrum naive_dft(const Spectrum& x, int sign)
{
    // Costs n * n steps, which is fine for the few hundred points used here and keeps the
    // reference independent of the engine's transforms. Reducing k * t modulo n keeps the angle
    // below one turn, so large products lose no precision in sin and cos. A caller that wants a
    // true inverse divides by n itself.
    const size_t n = x.size();
    Spectrum y(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (size_t t = 0; t < n; ++t) {
            const double angle = sign * 2.0 * M_PI * static_cast<double>((k * t) % n) / n;
            sum += x[t] * std::complex<double>(std::cos(angle), std::sin(angle));
        }
        y[k] = sum;
    }
    return y;
}

// A response shorter than n is padded with zeros and a longer one is cut at n, so both the inputs
// and the results can be compared on the same 2B bins.
std::vector<double> magnitude(const std::vector<float>& h, size_t n)
{
    Spectrum x(n, 0.0);
    for (size_t t = 0; t < h.size() && t < n; ++t)
        x[t] = h[t];
    const Spectrum y = naive_dft(x, -1);
    std::vector<double> m(n);
    for (size_t k = 0; k < n; ++k)
        m[k] = std::abs(y[k]);
    return m;
}

// Inverse-distance-weighted mean of the winners' magnitude spectra of one ear.
std::vector<double> mean_magnitude(const hrtf_data* set, const std::vector<Winner>& winners,
                                   int ear, size_t n)
{
    // The winners must not be empty. Weights are normalised to add up to 1, and the lower bound on
    // the distance keeps a direct hit finite: distance 0 counts as 1 / 0.00025 = 4000, so beside
    // two neighbours at 0.5, which count 2 each, it gets 4000 / 4004, about 0.999 of the mean.
    double sum = 0.0;
    for (const Winner& w : winners)
        sum += 1.0 / std::max(w.distance, 0.00025);
    std::vector<double> mean(n, 0.0);
    for (const Winner& w : winners) {
        const float* const* hrirs = ear == 0 ? set->hrir_left : set->hrir_right;
        const std::vector<double> m = magnitude(measured(hrirs, w.index, set->hrir_length), n);
        const double weight = (1.0 / std::max(w.distance, 0.00025)) / sum;
        for (size_t k = 0; k < n; ++k)
            mean[k] += weight * m[k];
    }
    return mean;
}

// Minimum-phase response of n = 2B samples with the given magnitude spectrum,
// by the folded real cepstrum in double precision.
std::vector<double> minimum_phase(const std::vector<double>& mag)
{
    // n must be even, since bin b = n / 2 is treated on its own.
    const size_t n = mag.size(), b = n / 2;
    Spectrum log_mag(n);
    // The floor keeps a zero magnitude from becoming minus infinity, which would spread through
    // the whole cepstrum.
    for (size_t k = 0; k < n; ++k)
        log_mag[k] = std::log(std::max(mag[k], 1.38778e-17));
    Spectrum cepstrum = naive_dft(log_mag, +1);
    Spectrum folded(n, 0.0);
    // Folding moves the cepstrum's negative-time half onto the positive one: samples 1 to b - 1
    // are doubled, samples 0 and b count once, and the rest stay zero. The exponential of its
    // transform then has the same magnitude as the input, with minimum phase. Dividing by n here
    // supplies the scaling that naive_dft leaves out.
    folded[0] = cepstrum[0].real() / n;
    for (size_t t = 1; t < b; ++t)
        folded[t] = 2.0 * cepstrum[t].real() / n;
    folded[b] = cepstrum[b].real() / n;
    Spectrum spectrum = naive_dft(folded, -1);
    for (auto& z : spectrum)
        z = std::exp(z);
    const Spectrum h = naive_dft(spectrum, +1);
    std::vector<double> out(n);
    for (size_t t = 0; t < n; ++t)
        out[t] = h[t].real() / n;
    return out;
}

// The minimum-phase response after `zeros` leading zeros, cut to `length`.
std::vector<double> delayed(const std::vector<double>& m, int32_t zeros, int32_t length)
{
    // A negative count means no delay, so the response starts at sample 0 and nothing is cut from
    // its front. `m` must hold at least length - max(zeros, 0) samples; the cases satisfy this
    // because L' is at most 2B.
    std::vector<double> out(length, 0.0);
    for (int32_t t = std::max(zeros, 0); t < length; ++t)
        out[t] = m[t - std::max(zeros, 0)];
    return out;
}

double peak(const std::vector<double>& v)
{
    double p = 0.0;
    for (double x : v)
        p = std::max(p, std::fabs(x));
    return p;
}

// Largest difference relative to the peak of the expected signal.
double relative_error(const std::vector<float>& got, const std::vector<double>& expected)
{
    double e = 0.0;
    for (size_t t = 0; t < expected.size(); ++t) {
        const double d = std::fabs(got[t] - expected[t]);
        if (!(d <= e))  // a NaN wins
            e = d;
    }
    // The expected signal must have a non-zero peak, otherwise this is 0 / 0 and the comparison
    // fails. Callers therefore skip silent ears or assert beforehand that the pair is not silent.
    return e / peak(expected);
}

// A fully silent response gives its own length, which is why the expected count is capped at the
// HRIR length where this is used.
int32_t leading_zeros(const std::vector<float>& v)
{
    int32_t n = 0;
    while (n < static_cast<int32_t>(v.size()) && v[n] == 0.0f)
        ++n;
    return n;
}

// ------------------------------------------------------- range and selection

TEST(HrirSynthesis, OutOfRangeDirectionsReportAndGiveZeroPairs)
{
    TestHrtfSet set(regular_set(30.0, 30.0, 32, kRate, 4));
    RoomWork room(set.get(), 32);
    ASSERT_EQ(room.prepared, 0);
    // The limits themselves, 0, 360, -90 and 90, are valid and are covered by the copying test;
    // these rows step just outside them. NaN has to count as out of range as well, so the engine
    // cannot rely on tests such as "below 0 or above 360", which are false for NaN.
    struct Case {
        double azimuth, elevation;
        const char* printed;
    } cases[] = {
        {360.0001, 0.0, "*** luengine: internal error RH00\n"},
        {-0.0001, 0.0, "*** luengine: internal error RH00\n"},
        {kNaN, 0.0, "*** luengine: internal error RH00\n"},
        {kNaN, kNaN, "*** luengine: internal error RH00\n"},  // azimuth tested first
        {10.0, 90.0001, "*** luengine: internal error RH01\n"},
        {10.0, -90.0001, "*** luengine: internal error RH01\n"},
        {10.0, kNaN, "*** luengine: internal error RH01\n"},
    };
    for (const Case& c : cases) {
        // The report and the cleared pair must be the same for order 0 and for a higher order,
        // although only order 0 can interpolate.
        for (int32_t order : {0, 2}) {
            const Pair pair = synthesize(room, set.get(), nullptr, c.azimuth, c.elevation, order);
            EXPECT_EQ(pair.printed, c.printed) << c.azimuth << " " << c.elevation;
            EXPECT_TRUE(all_zero(pair.left) && all_zero(pair.right));
        }
    }
}

TEST(HrirSynthesis, FewerThanThreeQualifyingCandidatesReportRH02)
{
    // With one or two candidates per cell the three required ones can never be found. The query
    // (30, 0) lies on the set's 30-degree raster, so even an exact hit does not excuse the missing
    // neighbours.
    for (int32_t h : {1, 2}) {
        TestHrtfSet set(regular_set(30.0, 30.0, 32, kRate, h));
        RoomWork room(set.get(), 32);
        ASSERT_EQ(room.prepared, 0);
        for (int32_t order : {0, 1}) {
            const Pair pair = synthesize(room, set.get(), nullptr, 30.0, 0.0, order);
            EXPECT_EQ(pair.printed, "*** luengine: internal error RH02\n") << h;
            EXPECT_TRUE(all_zero(pair.left) && all_zero(pair.right));
        }
    }
}

TEST(HrirSynthesis, NearestMeasuredPairIsCopiedExactly)
{
    // L' = 48 lies above the block length of 32, so a copy that stopped after one block would
    // leave the 9.0 filling in the tail and fail.
    TestHrtfSet set(regular_set(30.0, 30.0, 48, kRate, 4));
    hrtf_data* s = set.get();
    RoomWork room(s, 32);
    ASSERT_EQ(room.prepared, 0);
    struct Case {
        double azimuth, elevation;
        int32_t order;
        int32_t interpolate;
    } cases[] = {
        {0.0, 0.0, 0, 0},    {12.3, 4.5, 0, 0},   {95.0, -33.0, 3, 0},
        {359.9, 10.0, 1, 0}, {360.0, 0.0, 0, 0},  {200.0, 90.0, 0, 0},
        {45.0, -90.0, 2, 0}, {300.0, 61.0, 1, 1},  // a reflection ignores the switch
        {77.7, -12.0, 5, 1},
    };
    for (const Case& c : cases) {
        room.params.interpolate_hrir = c.interpolate;
        const std::vector<Winner> winners = oracle_winners(s, c.azimuth, c.elevation);
        ASSERT_EQ(winners.size(), 3u);
        const Pair pair = synthesize(room, s, nullptr, c.azimuth, c.elevation, c.order);
        EXPECT_EQ(pair.printed, "");
        // Exact equality is intended: this path applies neither a delay nor a transform, so no
        // rounding can occur.
        EXPECT_EQ(pair.left, measured(s->hrir_left, winners[0].index, s->hrir_length))
            << c.azimuth << " " << c.elevation;
        EXPECT_EQ(pair.right, measured(s->hrir_right, winners[0].index, s->hrir_length));
    }
}

// Cells written by hand around the query direction (elevation 0, azimuth 0):
// ties, a distance of exactly 1.0, a NaN angle and entries that name no
// direction.
class CraftedCell : public testing::Test {
protected:
    // room_ is prepared from set_, so set_ must be declared first. Members are destroyed in
    // reverse order, which also lets the work area be cleaned up while the set still exists.
    CraftedCell() : set_(regular_set(30.0, 30.0, 32, kRate, 5)), room_(set_.get(), 32)
    {
        hrtf_data* s = set_.get();
        // direction 0 .. 5 get new angles; their HRIRs stay distinct
        place(kExact, 0.0, 0.0);
        // Both ties get identical angles but keep different HRIRs, so the copied samples reveal
        // which of the two was chosen.
        place(kTieA, 10.0, 0.0);
        place(kTieB, 10.0, 0.0);
        place(kNear, 20.0, 0.0);
        // Seen from the query, the ties lie at chord distance 2 sin(5 deg) = 0.174, kNear at 2
        // sin(10 deg) = 0.347 and kFar at almost 2, so kFar can never qualify.
        place(kFar, 0.0, 180.0);
        // an elevation at chord distance exactly 1.0 from the query
        double e = 60.0;
        // Mathematically the chord to elevation 60 is 2 sin(30 deg) = 1, but rounding may put the
        // computed value slightly beside it. The loop tries neighbouring doubles upwards until the
        // engine's own function returns exactly 1.0, and the check after it fails if 200 steps
        // were not enough.
        for (int i = 0; i < 200 && direction_chord_distance(0.0, 0.0, e, 0.0) != 1.0; ++i)
            e = std::nextafter(e, 90.0);
        EXPECT_EQ(direction_chord_distance(0.0, 0.0, e, 0.0), 1.0);
        place(kOne, e, 0.0);
        place(kNaNAngle, kNaN, 0.0);
        // The smallest index past the end, which catches a bounds test that is off by one.
        invalid_high_ = static_cast<int16_t>(s->direction_count);
    }

    // Changes the angles only. The grid is not rebuilt, so the cells still list the candidates of
    // the old angles until write_cell replaces the one that is queried.
    void place(int16_t index, double elevation, double azimuth)
    {
        set_.get()->elevations[index] = elevation;
        set_.get()->azimuths[index] = azimuth;
    }

    void write_cell(const std::vector<int16_t>& entries)
    {
        hrtf_data* s = set_.get();
        // A longer list would run into the next cell, and a shorter one would leave old candidates
        // behind. The assertion returns from this helper only, not from the test that called it.
        ASSERT_EQ(static_cast<int32_t>(entries.size()), s->cell_candidates);
        int16_t* cell = s->direction_grid + direction_grid_cell(0.0, 0.0, s->cell_candidates);
        std::copy(entries.begin(), entries.end(), cell);
    }

    static constexpr int16_t kExact = 0, kTieA = 1, kTieB = 2, kNear = 3, kFar = 4, kOne = 5,
                             kNaNAngle = 6;
    TestHrtfSet set_;
    RoomWork room_;
    int16_t invalid_high_ = 0;
};

TEST_F(CraftedCell, SelectionTakesStrictlyNearestAndSkipsWhatCannotQualify)
{
    ASSERT_EQ(room_.prepared, 0);
    hrtf_data* s = set_.get();
    const int16_t high = invalid_high_;
    struct Case {
        std::vector<int16_t> cell;
        // Three qualifying entries are needed before any is copied. In {-32768, kNear, high,
        // kTieB, kTieA} exactly three remain, and kTieB wins as the first listed of the nearest
        // two; in {32767, -1, high, kNear, kTieB} only two remain, which gives RH02.
        int32_t expected;  // copied direction, or -1 for RH02
    } cases[] = {
        {{kFar, kTieB, kTieA, kExact, kOne}, kExact},
        {{kTieA, kTieB, kNear, kFar, kOne}, kTieA},  // equal distances: first listed
        {{kTieB, kTieA, kNear, kFar, kOne}, kTieB},
        {{kOne, kNaNAngle, kTieA, kTieB, kNear}, kTieA},
        {{32767, -1, high, kNear, kTieB}, -1},  // invalid entries never qualify
        {{-32768, kNear, high, kTieB, kTieA}, kTieB},
        {{kOne, kOne, kFar, kTieA, kNear}, -1},  // exactly 1.0 never qualifies
        {{kNaNAngle, kNaNAngle, kTieA, kNear, kFar}, -1},
    };
    for (const Case& c : cases) {
        write_cell(c.cell);
        for (int32_t interpolate : {0, 1}) {
            room_.params.interpolate_hrir = interpolate;
            // Order 1 goes with the switch turned on, so both rounds take the copying path and the
            // result names a single direction.
            const Pair pair = synthesize(room_, s, nullptr, 0.0, 0.0, interpolate ? 1 : 0);
            if (c.expected < 0) {
                EXPECT_EQ(pair.printed, "*** luengine: internal error RH02\n");
                EXPECT_TRUE(all_zero(pair.left) && all_zero(pair.right));
            } else {
                EXPECT_EQ(pair.printed, "");
                EXPECT_EQ(pair.left, measured(s->hrir_left, c.expected, s->hrir_length))
                    << c.cell[0] << " " << c.cell[1];
                EXPECT_EQ(pair.right, measured(s->hrir_right, c.expected, s->hrir_length));
            }
        }
    }
}

// -------------------------------------------------------- interpolated pair

struct InterpolatedCase {
    double azimuth, elevation, head_radius;
    int32_t block_length, hrir_length;
    // Counts before any clamping: a negative one stands for no delay, and one at or above
    // hrir_length for a silent ear.
    int32_t left_zeros, right_zeros;  // worked out by hand
};

// GoogleTest uses this to name the parameters of a failing case; without it the struct would be
// printed as raw bytes.
std::ostream& operator<<(std::ostream& os, const InterpolatedCase& c)
{
    return os << "az " << c.azimuth << " el " << c.elevation << " a " << c.head_radius << " B "
              << c.block_length << " L " << c.hrir_length;
}

class Interpolated : public testing::TestWithParam<InterpolatedCase> {};

// The pair equals, within single-precision rounding, the minimum-phase
// response of the weighted mean magnitude computed in double precision,
// after the head model's leading zeros.
TEST_P(Interpolated, MatchesTheFoldedCepstrumOfTheWeightedMean)
{
    const InterpolatedCase& c = GetParam();
    // Every case keeps L' at or below 2B, since a longer HRIR would make the engine copy the
    // nearest pair instead of interpolating.
    TestHrtfSet set(regular_set(30.0, 30.0, c.hrir_length, kRate, 4, 7));
    hrtf_data* s = set.get();
    s->head_radius = c.head_radius;
    RoomWork room(s, c.block_length);
    ASSERT_EQ(room.prepared, 0);
    room.params.interpolate_hrir = 1;

    const size_t n2 = 2 * static_cast<size_t>(c.block_length);
    const std::vector<Winner> winners = oracle_winners(s, c.azimuth, c.elevation);
    ASSERT_EQ(winners.size(), 3u);
    const std::vector<double> left =
        delayed(minimum_phase(mean_magnitude(s, winners, 0, n2)), c.left_zeros, c.hrir_length);
    const std::vector<double> right =
        delayed(minimum_phase(mean_magnitude(s, winners, 1, n2)), c.right_zeros, c.hrir_length);

    const Pair pair = synthesize(room, s, nullptr, c.azimuth, c.elevation, 0);
    EXPECT_EQ(pair.printed, "");
    // The delay is checked exactly and apart from the waveform, so being one sample off shows up
    // as a wrong count and not just as a large error. This relies on the first sample of the
    // minimum-phase response not being zero.
    EXPECT_EQ(leading_zeros(pair.left), std::min(c.left_zeros, c.hrir_length));
    EXPECT_EQ(leading_zeros(pair.right), std::max(0, std::min(c.right_zeros, c.hrir_length)));
    // A silent ear has an expected peak of 0, which relative_error cannot divide by; the count of
    // zeros above already covers it.
    if (c.left_zeros < c.hrir_length) {
        EXPECT_LT(relative_error(pair.left, left), 2e-6);
    }
    if (c.right_zeros < c.hrir_length) {
        EXPECT_LT(relative_error(pair.right, right), 2e-6);
    }
}

// The head model delays the facing ear by 45 - fs a cos(angle) / 343 samples and the shadowed one
// by 45 + fs a (angle - pi/2) / 343. For the large head fs a / 343 = 69.97, so at azimuth 90 the
// right ear gets 45 - 69.97 = -24.97 and the left 45 + 69.97 * pi/2 = 154.91, rounded to -25 and
// 155.
INSTANTIATE_TEST_SUITE_P(
    HrirSynthesis, Interpolated,
    testing::Values(
        // ahead and behind: 45 zeros on both ears at any radius
        InterpolatedCase{0.0, 0.0, 0.0875, 64, 64, 45, 45},
        InterpolatedCase{180.0, 0.0, 0.2, 64, 128, 45, 45},
        // azimuth 90: right round(45 - fs a/343) = round(32.755), left
        // round(45 + fs a pi/686) = round(64.234)
        InterpolatedCase{90.0, 0.0, 0.0875, 128, 128, 64, 33},
        InterpolatedCase{270.0, 0.0, 0.0875, 128, 128, 33, 64},
        // x = sin(37.3) cos(12.1) = 0.592444: right 45 - 48000 * 0.0875 x / 343
        // = 37.745 -> 38, left 45 + 48000 * 0.0875 (acos(-x) - pi/2) / 343
        // = 52.766 -> 53
        InterpolatedCase{37.3, 12.1, 0.0875, 64, 128, 53, 38},
        // a measured direction (its weight uses the bound 0.00025); x = 0.75:
        // right 45 - 9.184 = 35.816 -> 36, left 45 + 10.384 = 55.384 -> 55
        InterpolatedCase{60.0, 30.0, 0.0875, 64, 64, 55, 36},
        // a large head: no delay on the right ear (round(-24.97)), left 155
        InterpolatedCase{90.0, 0.0, 0.5, 128, 256, 155, -25},
        // L' at or below the delay: that ear stays silent
        InterpolatedCase{0.0, 0.0, 0.0875, 32, 32, 45, 45},
        InterpolatedCase{90.0, 0.0, 0.0875, 32, 64, 64, 33}));

// With no delay on the right ear and L' = 2B the whole minimum-phase response
// is the result: its magnitude spectrum is the weighted mean itself.
TEST(HrirSynthesis, InterpolatedMagnitudeIsTheWeightedMean)
{
    const int32_t b = 64;
    TestHrtfSet set(regular_set(30.0, 30.0, 2 * b, kRate, 4, 3));
    hrtf_data* s = set.get();
    // The large radius pushes the right ear's delay below zero. Any positive delay would move the
    // end of the response past L' and cut it off, and the spectrum would no longer equal the mean.
    s->head_radius = 0.5;
    RoomWork room(s, b);
    ASSERT_EQ(room.prepared, 0);
    room.params.interpolate_hrir = 1;
    const double azimuth = 80.0, elevation = 10.0;  // right ear delay round(-22.86): none
    const Pair pair = synthesize(room, s, nullptr, azimuth, elevation, 0);
    // Confirms that there is no delay before the spectra are compared.
    ASSERT_NE(pair.right[0], 0.0f);

    const std::vector<double> expected =
        mean_magnitude(s, oracle_winners(s, azimuth, elevation), 1, 2 * b);
    const std::vector<double> got = magnitude(pair.right, 2 * b);
    for (size_t k = 0; k < got.size(); ++k)
        EXPECT_NEAR(got[k], expected[k], 1e-5 * peak(expected)) << k;
}

// A matching hash supplies the same spectra as the transforms: the results
// agree up to rounding. A hash that does not match in any one field is
// ignored: the result is bit for bit the one without a hash.
TEST(HrirSynthesis, HashGivesTheSameResultAndIsIgnoredWhenItDoesNotMatch)
{
    // Both lengths fit into one block of 128, so the hash holds each pair in a single partition,
    // which is the condition for using it at all.
    const int32_t b = 128;
    for (int32_t length : {96, 128}) {
        TestHrtfSet set(regular_set(30.0, 30.0, length, kRate, 4, 11));
        hrtf_data* s = set.get();
        RoomWork room(s, b);
        ASSERT_EQ(room.prepared, 0);
        room.params.interpolate_hrir = 1;
        hrtf_hash hash;
        std::memset(&hash, 0, sizeof(hash));
        ASSERT_EQ(_luengine_prepare_hrtf_hash(s, b, &hash, nullptr), 0);

        for (double azimuth : {20.0, 143.0, 305.5}) {
            const double elevation = -17.0;
            const Pair plain = synthesize(room, s, nullptr, azimuth, elevation, 0);
            const Pair cached = synthesize(room, s, &hash, azimuth, elevation, 0);
            EXPECT_EQ(cached.printed, "");
            std::vector<double> reference(plain.left.begin(), plain.left.end());
            EXPECT_LT(relative_error(cached.left, reference), 1e-6) << azimuth;
            reference.assign(plain.right.begin(), plain.right.end());
            EXPECT_LT(relative_error(cached.right, reference), 1e-6) << azimuth;

            // Each row points into the live hash, so a change takes effect at the next synthesis
            // without rebuilding anything.
            struct Mismatch {
                const char* field;
                int32_t* value;
                int32_t changed;
            } mismatches[] = {
                {"block_length", &hash.block_length, b / 2},
                {"sample_rate", &hash.sample_rate, kRate + 1},
                {"hrir_length", &hash.hrir_length, length - 1},
                {"direction_count", &hash.direction_count, s->direction_count - 1},
            };
            for (const Mismatch& m : mismatches) {
                // Restored straight after the call, so that every round differs in one field only
                // and the later cleanup sees the hash as it was built.
                const int32_t kept = *m.value;
                *m.value = m.changed;
                const Pair ignored = synthesize(room, s, &hash, azimuth, elevation, 0);
                *m.value = kept;
                EXPECT_EQ(ignored.left, plain.left) << m.field;
                EXPECT_EQ(ignored.right, plain.right) << m.field;
            }
            // Without its magic number the hash counts as not built. The value has to be put back,
            // because cleanup answers HRTF_HASH_NONINIT for a hash whose magic is 0.
            hash.magic = 0;
            const Pair unbuilt = synthesize(room, s, &hash, azimuth, elevation, 0);
            hash.magic = HRTF_HASH_MAGIC;
            EXPECT_EQ(unbuilt.left, plain.left);
            EXPECT_EQ(unbuilt.right, plain.right);
        }
        EXPECT_EQ(_luengine_cleanup_hrtf_hash(&hash), 0);
    }
}

// A matching hash is where the spectra come from: with every cached spectrum
// doubled, the mean magnitude doubles and so does the minimum-phase pair.
TEST(HrirSynthesis, MatchingHashIsRead)
{
    const int32_t b = 64;
    TestHrtfSet set(regular_set(30.0, 30.0, b, kRate, 4, 13));
    hrtf_data* s = set.get();
    RoomWork room(s, b);
    ASSERT_EQ(room.prepared, 0);
    room.params.interpolate_hrir = 1;
    hrtf_hash hash;
    std::memset(&hash, 0, sizeof(hash));
    ASSERT_EQ(_luengine_prepare_hrtf_hash(s, b, &hash, nullptr), 0);
    // Every direction is doubled because the three winners are not looked up here. Scaling real
    // and imaginary parts alike doubles the magnitude, which adds ln 2 to the log spectrum at
    // every bin and so changes cepstrum sample 0 alone; the exponential turns that into a plain
    // factor of 2, with shape and delay unchanged.
    for (int32_t d = 0; d < s->direction_count; ++d)
        for (int32_t k = 0; k < 2 * b; ++k) {
            hash.spectra[d][0][k][0] *= 2.0f;
            hash.spectra[d][0][k][1] *= 2.0f;
        }
    const Pair plain = synthesize(room, s, nullptr, 211.0, 35.0, 0);
    const Pair cached = synthesize(room, s, &hash, 211.0, 35.0, 0);
    // Twice silence is still silence, so a silent pair would prove nothing about the hash.
    ASSERT_FALSE(all_zero(plain.left) || all_zero(plain.right));
    std::vector<double> doubled(plain.left.begin(), plain.left.end());
    for (double& v : doubled)
        v *= 2.0;
    EXPECT_LT(relative_error(cached.left, doubled), 1e-5);
    doubled.assign(plain.right.begin(), plain.right.end());
    for (double& v : doubled)
        v *= 2.0;
    EXPECT_LT(relative_error(cached.right, doubled), 1e-5);
    EXPECT_EQ(_luengine_cleanup_hrtf_hash(&hash), 0);
}

// A hash whose HRIR is longer than its block holds it in several partitions;
// its spectrum 0 is not the whole pair, so it is never used, even when every
// other field matches.
TEST(HrirSynthesis, HashWithHrirLongerThanItsBlockIsNeverUsed)
{
    // 64 samples in blocks of 32 need two partitions, yet L' = 2B still fits the frames. The
    // engine therefore interpolates here, and only the use of the hash is ruled out.
    const int32_t b = 32, length = 2 * b;
    TestHrtfSet set(regular_set(30.0, 30.0, length, kRate, 4, 5));
    hrtf_data* s = set.get();
    RoomWork room(s, b);
    ASSERT_EQ(room.prepared, 0);
    room.params.interpolate_hrir = 1;
    hrtf_hash hash;
    std::memset(&hash, 0, sizeof(hash));
    ASSERT_EQ(_luengine_prepare_hrtf_hash(s, b, &hash, nullptr), 0);
    const Pair plain = synthesize(room, s, nullptr, 50.0, 5.0, 0);
    const Pair pair = synthesize(room, s, &hash, 50.0, 5.0, 0);
    // Guards against two silent pairs comparing equal.
    EXPECT_FALSE(all_zero(plain.left));
    EXPECT_EQ(pair.left, plain.left);
    EXPECT_EQ(pair.right, plain.right);
    EXPECT_EQ(_luengine_cleanup_hrtf_hash(&hash), 0);
}

// The interpolated path writes T0, T1, T2 and T6 to T9 only; the nearest
// pair touches no frame.
TEST(HrirSynthesis, FramesThreeToFiveStayUntouched)
{
    const int32_t b = 64;
    TestHrtfSet set(regular_set(30.0, 30.0, b, kRate, 4));
    hrtf_data* s = set.get();
    RoomWork room(s, b);
    ASSERT_EQ(room.prepared, 0);
    hrtf_hash hash;
    std::memset(&hash, 0, sizeof(hash));
    ASSERT_EQ(_luengine_prepare_hrtf_hash(s, b, &hash, nullptr), 0);

    // A frame holds 2B complex values, here 128 * 8 = 1024 bytes; fill() covers the same range
    // with 4B = 256 floats.
    const size_t bytes = sizeof(fftwf_complex) * 2 * b;
    auto fill = [&](int frame) {
        // The pattern depends on the frame number, so copying one frame over another would show
        // too.
        float* f = reinterpret_cast<float*>(room.work.frames[frame]);
        for (int i = 0; i < 4 * b; ++i)
            f[i] = 0.5f * i - 3.0f * frame;
    };
    // Compares bytes and not floats, so that any change at all counts, even one from 0.0 to -0.0.
    auto snapshot = [&](int frame) {
        const char* f = reinterpret_cast<const char*>(room.work.frames[frame]);
        return std::vector<char>(f, f + bytes);
    };
    struct Case {
        int32_t interpolate, order;
        const hrtf_hash* hash;
        std::vector<int> kept;
    } cases[] = {
        {1, 0, nullptr, {FRAME_PASS_SUM, FRAME_SUPPORT_OUT, FRAME_SUPPORT_SUM}},
        {1, 0, &hash, {FRAME_PASS_SUM, FRAME_SUPPORT_OUT, FRAME_SUPPORT_SUM}},
        {0, 0, nullptr, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {1, 2, &hash, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        room.params.interpolate_hrir = c.interpolate;
        std::vector<std::vector<char>> before;
        // All ten frames are refilled for each case, because the interpolated cases before it have
        // overwritten some of them.
        for (int frame = 0; frame < 10; ++frame) {
            fill(frame);
            before.push_back(snapshot(frame));
        }
        const Pair pair = synthesize(room, s, c.hash, 123.0, 20.0, c.order);
        EXPECT_FALSE(all_zero(pair.left));
        for (int frame : c.kept)
            EXPECT_EQ(snapshot(frame), before[frame]) << "T" << frame;
    }
    EXPECT_EQ(_luengine_cleanup_hrtf_hash(&hash), 0);
}

// An HRIR longer than 2B does not fit the frames: the interpolated path gives
// the nearest measured pair instead.
TEST(HrirSynthesis, HrirLongerThanTwoBlocksGivesTheNearestPair)
{
    const int32_t b = 32;
    // 65 is the first length past the limit of 2B = 64, and 128 lies well beyond it.
    for (int32_t length : {2 * b + 1, 4 * b}) {
        TestHrtfSet set(regular_set(30.0, 30.0, length, kRate, 4));
        hrtf_data* s = set.get();
        RoomWork room(s, b);
        ASSERT_EQ(room.prepared, 0);
        // The switch is on and the order is 0, so the length alone can be what leads to the copied
        // pair. That fallback is a normal result and prints nothing.
        room.params.interpolate_hrir = 1;
        const std::vector<Winner> winners = oracle_winners(s, 33.0, -20.0);
        ASSERT_EQ(winners.size(), 3u);
        const Pair pair = synthesize(room, s, nullptr, 33.0, -20.0, 0);
        EXPECT_EQ(pair.printed, "");
        EXPECT_EQ(pair.left, measured(s->hrir_left, winners[0].index, length));
        EXPECT_EQ(pair.right, measured(s->hrir_right, winners[0].index, length));
    }
}

// A head radius that is not finite or absurdly large must not reach an
// undefined conversion: a delay past the response leaves the ear silent, a
// hugely negative one places the response at sample 0.
TEST(HrirSynthesis, DelayOutsideTheResponseIsHandledWithoutConversion)
{
    const int32_t b = 64;
    TestHrtfSet set(regular_set(30.0, 30.0, b, kRate, 4));
    hrtf_data* s = set.get();
    RoomWork room(s, b);
    ASSERT_EQ(room.prepared, 0);
    room.params.interpolate_hrir = 1;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double head_radius;
        // At azimuth 90 the radius lengthens the left ear's delay and shortens the right one's. An
        // infinite radius thus gives plus infinity on the left, which is silent, and minus
        // infinity on the right, which starts at sample 0; a negative radius swaps the two.
        bool left_silent, right_silent;  // at azimuth 90: left ear shadowed
    } cases[] = {
        {kNaN, true, true},
        {inf, true, false},
        {1e300, true, false},
        {-1e300, false, true},
    };
    for (const Case& c : cases) {
        // A NaN radius must silence both ears. As round_half_up turns NaN into 0, a delay that was
        // merely rounded would place the response at sample 0 instead, so NaN has to be caught
        // before that.
        s->head_radius = c.head_radius;
        const Pair pair = synthesize(room, s, nullptr, 90.0, 0.0, 0);
        EXPECT_EQ(pair.printed, "");
        EXPECT_EQ(all_zero(pair.left), c.left_silent) << c.head_radius;
        EXPECT_EQ(all_zero(pair.right), c.right_silent) << c.head_radius;
        if (!c.left_silent) {
            EXPECT_NE(pair.left[0], 0.0f);
        }
        if (!c.right_silent) {
            EXPECT_NE(pair.right[0], 0.0f);
        }
    }
}

TEST(HrirSynthesis, RoundHalfUp)
{
    // Halves go upwards, as in floor(x + 0.5): -1.5 gives -1 and 2.5 gives 3. Values outside the
    // int32_t range end at its limits and NaN gives 0. The last two rows sit at the very edge:
    // 2147483646.6 + 0.5 floors to 2147483647, which still fits.
    struct Case {
        double x;
        int32_t expected;
    } cases[] = {
        {0.5, 1},
        {0.49999999, 0},
        {-0.5, 0},
        {-0.5000001, -1},
        {-1.5, -1},
        {2.5, 3},
        {32.755, 33},
        {-24.97, -25},
        {kNaN, 0},
        {1e300, INT32_MAX},
        {-1e300, INT32_MIN},
        {2147483646.6, INT32_MAX},
        {-2147483648.4, INT32_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(round_half_up(c.x), c.expected) << c.x;
}

}  // namespace
