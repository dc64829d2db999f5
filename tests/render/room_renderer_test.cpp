#include "engine/render/room_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/room/room_response.h"
#include "tests/support/direct_convolution.h"
#include "tests/support/test_hrtf_set.h"
#include "tests/support/test_params.h"
#include "vellamore3d/engine.h"

namespace {

using vm3d_test::direct_convolution;

constexpr double kPi = 3.141592653589793;

// A measured set with noise HRIRs (left and right differ), dense enough for
// every direction lookup.
const hrtf_data* test_set()
{
    static vm3d_test::TestHrtfSet set(vm3d_test::regular_set(15.0, 15.0, 32, 48000, 3));
    return set.get();
}

// Room-mode settings: a 6 x 3 x 5 m room, B = 64, L = 2048 (P = 32, a cut-off
// of about 14.6 m), direct sound and first order re-rendered per block,
// orders 2 and 3 in the support part.
source_params room_params()
{
    source_params p = vm3d_test::default_room_params(64, 2048);
    p.early_order_limit = 2;
    p.support_order_limit = 4;
    p.max_order = 4;
    p.distance_softening = 0.1;
    p.audible_range = 1.0e4;
    p.crossfade_length = 32;
    geometry_block& g = p.geometry;
    g.room_size[0] = 6.0, g.room_size[1] = 3.0, g.room_size[2] = 5.0;
    // 0.3 m from the listener: the direct sound arrives within the first block.
    g.source_position[0] = -0.8, g.source_position[1] = -0.1, g.source_position[2] = -0.6;
    g.listener_position[0] = -1.0, g.listener_position[1] = -0.2, g.listener_position[2] = -0.8;
    g.listener_orientation[0] = 0.3;
    for (auto& wall : p.wall_reflection)
        for (double& f : wall)
            f = 0.7;
    return p;
}

// A prepared room-mode work area with its settings, cleaned up on exit.
struct Source {
    source_params params;
    work_area work;

    explicit Source(const source_params& p) : params(p)
    {
        std::memset(&work, 0, sizeof work);
        prepared = _luengine_prepare_work_area(&params, &work, test_set(), nullptr);
        EXPECT_EQ(prepared, ENGINE_SUCCESS);
    }
    ~Source()
    {
        if (prepared == ENGINE_SUCCESS)
            _luengine_cleanup_work_area(&params, &work);
    }
    int32_t setup() { return _luengine_setup_source(&params, &work, test_set()); }

    // One block through the three per-block entry points; the code of the
    // output call.
    int32_t block(const float* in, float* left, float* right, const hrtf_hash* hash = nullptr)
    {
        EXPECT_EQ(_luengine_submit_idata(&params, &work, in), ENGINE_SUCCESS);
        EXPECT_EQ(_luengine_produce_support(&params, &work), ENGINE_SUCCESS);
        return _luengine_produce_odata(&params, &work, test_set(), hash, left, right);
    }

    int32_t prepared = -1;
};

// Output of a run of blocks, both ears laid end to end.
struct BlockRun {
    std::vector<float> left, right;
    std::vector<int32_t> codes;
};

std::vector<float> noise(size_t n, uint32_t seed)
{
    std::vector<float> x(n);
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>((seed >> 8) * (1.0 / 16777216.0) * 2.0 - 1.0);
    }
    return x;
}

BlockRun run_blocks(Source& s, const std::vector<float>& input)
{
    const size_t b = static_cast<size_t>(s.params.block_length);
    BlockRun r;
    r.left.assign(input.size(), 0.0f);
    r.right.assign(input.size(), 0.0f);
    for (size_t q = 0; q * b < input.size(); ++q)
        r.codes.push_back(s.block(&input[q * b], &r.left[q * b], &r.right[q * b]));
    return r;
}

// A response rendered by render_room_response itself in a work area of its
// own, read forward in time: the oracle's view of one order range.
struct Response {
    std::vector<float> left, right;
    double direct_distance = -1.0;
    int32_t extent = 0;
};

Response render_reference(const source_params& p, uint32_t seed, const geometry_block& g,
                          int32_t support, int32_t walls_flat)
{
    Source s(p);
    work_area& w = s.work;
    w.random_seed = seed;
    *w.current_geometry = g;
    w.coordinate_mode = p.coordinate_mode;
    w.walls_flat = walls_flat;
    std::fill(w.response_left, w.response_left + w.response_length, 0.0f);
    std::fill(w.response_right, w.response_right + w.response_length, 0.0f);
    std::memset(w.visited, 0, static_cast<size_t>(w.bitmap_bytes));
    w.response_extent = 0;
    w.direct_distance = -1.0;
    render_room_response(&s.params, &w, test_set(), nullptr, support);
    Response r;
    const int32_t l = w.response_length;
    for (int32_t t = 0; t < l; ++t) {
        r.left.push_back(w.response_left[l - 1 - t]);
        r.right.push_back(w.response_right[l - 1 - t]);
    }
    r.direct_distance = w.direct_distance;
    r.extent = w.response_extent;
    return r;
}

// Support part (neutral head pose) plus early part (the settings' pose) of a
// geometry that does not move.
Response full_response(const source_params& p, uint32_t seed, int32_t walls_flat)
{
    geometry_block neutral = p.geometry;
    std::fill(std::begin(neutral.listener_offset), std::end(neutral.listener_offset), 0.0);
    std::fill(std::begin(neutral.listener_orientation), std::end(neutral.listener_orientation),
              0.0);
    Response support = render_reference(p, seed, neutral, 1, 0);
    Response early = render_reference(p, seed, p.geometry, 0, walls_flat);
    for (size_t t = 0; t < early.left.size(); ++t) {
        early.left[t] += support.left[t];
        early.right[t] += support.right[t];
    }
    return early;
}

double peak(const std::vector<double>& x)
{
    double m = 0.0;
    for (double v : x)
        m = std::max(m, std::fabs(v));
    return m;
}

// Largest difference between out[t] and gain * expected[t - delay].
double max_error(const std::vector<float>& out, const std::vector<double>& expected, size_t delay,
                 double gain)
{
    double e = 0.0;
    for (size_t t = 0; t < out.size(); ++t) {
        const double want = t >= delay ? gain * expected[t - delay] : 0.0;
        e = std::max(e, std::fabs(out[t] - want));
    }
    return e;
}

// Float FFTs of 2B = 128 points summed over up to 32 partitions stay within
// this fraction of the output's peak.
constexpr double kRelativeTolerance = 2e-6;

TEST(RoomRenderer, StaticGeometryEqualsDirectConvolutionWithFullResponse)
{
    struct Case {
        const char* name;
        int32_t crossfade_length;
        int32_t overlap;
        int32_t coordinate_mode;
        bool band_walls;
        int32_t support_order_limit;
    };
    const Case cases[] = {
        {"crossfade", 32, 0, 2, false, 4},
        {"crossfade 0", 0, 0, 2, false, 4},
        {"crossfade B", 64, 0, 2, false, 4},
        {"per-band walls", 32, 0, 2, true, 4},
        {"coordinate mode 0", 32, 0, 0, false, 4},
        {"no support orders", 32, 0, 2, false, 2},
        {"overlap", 0, 1, 2, false, 4},
        {"overlap, per-band walls", 0, 1, 2, true, 4},
    };
    // Longer than the response, so the tail of the support part is reached.
    const std::vector<float> input = noise(64 * 40, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source_params p = room_params();
        p.crossfade_length = c.crossfade_length;
        p.overlap_mode = c.overlap;
        p.coordinate_mode = c.coordinate_mode;
        p.support_order_limit = c.support_order_limit;
        if (c.coordinate_mode == 0) {
            // Head-relative frame: offset at the listener, turned head.
            for (int a = 0; a < 3; ++a)
                p.geometry.listener_offset[a] = p.geometry.listener_position[a];
            p.geometry.listener_orientation[1] = 0.2;
        }
        if (c.band_walls)
            for (int wall = 0; wall < 6; ++wall)
                for (int band = 0; band < BAND_COUNT; ++band)
                    p.wall_reflection[wall][band] = 0.9 - 0.01 * band - 0.05 * wall;
        Source s(p);
        ASSERT_EQ(s.setup(), ENGINE_SUCCESS);
        // The set-up rendered with a neutral head pose and then put it back.
        EXPECT_EQ(std::memcmp(s.work.current_geometry, &p.geometry, sizeof p.geometry), 0);
        const Response h = full_response(p, s.work.random_seed, c.band_walls ? 0 : 1);
        const BlockRun r = run_blocks(s, input);
        for (int32_t code : r.codes)
            ASSERT_EQ(code, ENGINE_SUCCESS);

        const size_t delay = c.overlap ? 32 : 0;
        const std::vector<double> want_left = direct_convolution(input, h.left);
        const std::vector<double> want_right = direct_convolution(input, h.right);
        const double scale = std::max(peak(want_left), peak(want_right));
        ASSERT_GT(scale, 0.1);
        EXPECT_LE(max_error(r.left, want_left, delay, 1.0), kRelativeTolerance * scale);
        EXPECT_LE(max_error(r.right, want_right, delay, 1.0), kRelativeTolerance * scale);
        if (c.support_order_limit <= p.early_order_limit) {
            EXPECT_EQ(s.work.support_extent, 0);
        }
    }
}

TEST(RoomRenderer, OverlapModeIsCrossfadeModeDelayedByHalfABlock)
{
    const std::vector<float> input = noise(64 * 12, 11);
    source_params p = room_params();
    Source crossfade(p);
    p.overlap_mode = 1;
    Source overlap(p);
    overlap.work.random_seed = crossfade.work.random_seed;
    ASSERT_EQ(crossfade.setup(), ENGINE_SUCCESS);
    ASSERT_EQ(overlap.setup(), ENGINE_SUCCESS);
    const BlockRun a = run_blocks(crossfade, input);
    const BlockRun b = run_blocks(overlap, input);
    std::vector<double> reference(a.left.begin(), a.left.end());
    double scale = peak(reference);
    EXPECT_LE(max_error(b.left, reference, 32, 1.0), kRelativeTolerance * scale);
    reference.assign(a.right.begin(), a.right.end());
    scale = peak(reference);
    EXPECT_LE(max_error(b.right, reference, 32, 1.0), kRelativeTolerance * scale);
    // The first half block carries no input at all.
    for (size_t t = 0; t < 32; ++t)
        ASSERT_NEAR(b.left[t], 0.0f, 1e-6f) << t;
}

TEST(RoomRenderer, RangeGainFadesBetweenHalfTheRangeAndTheRange)
{
    const std::vector<float> input = noise(64 * 20, 3);  // reaches the support part
    source_params p = room_params();
    Source reference(p);
    ASSERT_EQ(reference.setup(), ENGINE_SUCCESS);
    const BlockRun full = run_blocks(reference, input);
    const double d = reference.work.direct_distance;
    ASSERT_NEAR(d, 0.3, 1e-9);

    struct Case {
        const char* name;
        double range;
        double gain;  // 0: silent block, success
    };
    const Case cases[] = {
        {"d < R/2", 4.0 * d, 1.0}, {"d = 0.75 R", d / 0.75, 0.5}, {"d = R", d, 0.0},
        {"d > R", 0.5 * d, 0.0},   {"R = 0", 0.0, 0.0},
    };
    for (int32_t overlap = 0; overlap <= 1; ++overlap) {
        std::vector<double> want_left(full.left.begin(), full.left.end());
        std::vector<double> want_right(full.right.begin(), full.right.end());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (overlap ? ", overlap" : ", crossfade"));
            p.overlap_mode = overlap;
            p.audible_range = c.range;
            Source s(p);
            s.work.random_seed = reference.work.random_seed;
            ASSERT_EQ(s.setup(), ENGINE_SUCCESS);
            const BlockRun r = run_blocks(s, input);
            for (int32_t code : r.codes)
                ASSERT_EQ(code, ENGINE_SUCCESS);
            const double scale = peak(want_left);
            ASSERT_GT(scale, 0.1);
            EXPECT_LE(max_error(r.left, want_left, overlap ? 32 : 0, c.gain),
                      kRelativeTolerance * scale);
            EXPECT_LE(max_error(r.right, want_right, overlap ? 32 : 0, c.gain),
                      kRelativeTolerance * scale);
        }
    }
}

TEST(RoomRenderer, SourceBeyondTheResponseFailsEveryBlock)
{
    // 2048 samples at 48 kHz hold 14.6 m; the source is 15.6 m from the
    // room centre and next to the listener.
    source_params p = room_params();
    p.geometry.room_size[0] = p.geometry.room_size[1] = p.geometry.room_size[2] = 30.0;
    p.geometry.source_position[0] = 12.0, p.geometry.source_position[1] = 10.0;
    p.geometry.source_position[2] = 0.0;
    p.geometry.listener_position[0] = 11.0, p.geometry.listener_position[1] = 10.0;
    p.geometry.listener_position[2] = 0.0;
    Source s(p);
    ASSERT_EQ(s.setup(), ENGINE_SUCCESS);
    const std::vector<float> input = noise(64 * 3, 5);
    const BlockRun r = run_blocks(s, input);
    for (int32_t code : r.codes)
        EXPECT_EQ(code, INTERNAL_FAILURE);
    for (float v : r.left)
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(s.work.have_previous_geometry, 0);
}

// A listener at infinity passes the not-a-number check, but its direct
// distance is inf or NaN (0 * inf): the block fails as one without a direct
// sound does, and no output sample is NaN.
TEST(RoomRenderer, DirectDistanceNotFiniteFailsEveryBlock)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        int32_t coordinate_mode;
        int32_t overlap;
        int axis;
        double listener_position;
        double listener_offset;
    };
    const Case cases[] = {
        {"listener at +inf, mode 2", 2, 0, 0, inf, 0.0},
        {"listener at -inf, mode 2, overlap", 2, 1, 2, -inf, 0.0},
        {"listener offset -inf, mode 0", 0, 0, 0, -1.0, -inf},
        {"listener offset +inf, mode 0, overlap", 0, 1, 1, -0.2, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source_params p = room_params();
        p.coordinate_mode = c.coordinate_mode;
        p.overlap_mode = c.overlap;
        Source s(p);
        ASSERT_EQ(s.setup(), ENGINE_SUCCESS);
        s.params.geometry.listener_position[c.axis] = c.listener_position;
        s.params.geometry.listener_offset[c.axis] = c.listener_offset;
        const BlockRun r = run_blocks(s, noise(64 * 3, 7));
        for (int32_t code : r.codes)
            EXPECT_EQ(code, INTERNAL_FAILURE);
        for (size_t i = 0; i < r.left.size(); ++i)
            ASSERT_TRUE(std::isfinite(r.left[i]) && std::isfinite(r.right[i])) << i;
    }
}

TEST(RoomRenderer, HashWithoutItsMagicIsRefusedAndNoHashIsAccepted)
{
    Source s(room_params());
    ASSERT_EQ(s.setup(), ENGINE_SUCCESS);
    EXPECT_EQ(s.work.walls_flat, 0);
    const std::vector<float> input = noise(64, 9);
    std::vector<float> left(64, 7.0f), right(64, 7.0f);
    hrtf_hash bad;
    std::memset(&bad, 0, sizeof bad);
    bad.magic = HRTF_HASH_MAGIC + 1;
    EXPECT_EQ(s.block(input.data(), left.data(), right.data(), &bad), HRTF_HASH_NONINIT);
    EXPECT_EQ(s.work.walls_flat, 1);  // the flat-walls test ran before the refusal
    for (size_t i = 0; i < 64; ++i)
        ASSERT_TRUE(left[i] == 7.0f && right[i] == 7.0f) << i;
    EXPECT_EQ(s.work.have_previous_geometry, 0);
    EXPECT_EQ(s.block(input.data(), left.data(), right.data(), nullptr), ENGINE_SUCCESS);
}

TEST(RoomRenderer, CrossfadeRunsFromThePreviousGeometryToTheCurrentOne)
{
    const std::vector<float> input = noise(64 * 3, 13);
    source_params p = room_params();
    Source still(p);
    Source moving(p);
    moving.work.random_seed = still.work.random_seed;
    ASSERT_EQ(still.setup(), ENGINE_SUCCESS);
    ASSERT_EQ(moving.setup(), ENGINE_SUCCESS);
    std::vector<float> l1(64), r1(64), l2(64), r2(64);

    // First block: both passes render the same geometry, so the output is
    // the first pass.
    ASSERT_EQ(moving.block(&input[0], l1.data(), r1.data()), ENGINE_SUCCESS);
    ASSERT_GT(*std::max_element(l1.begin(), l1.end()), 0.01f);
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR(l1[i], moving.work.pass1_left[i], 1e-6f * (1.0f + std::fabs(l1[i]))) << i;
    ASSERT_EQ(still.block(&input[0], l2.data(), r2.data()), ENGINE_SUCCESS);

    // The source moves: the second pass is the still source's first pass,
    // the output starts there and is the new geometry's alone from the
    // crossfade length on.
    moving.params.geometry.source_position[0] = -0.5;
    moving.params.geometry.source_position[2] = -0.5;
    ASSERT_EQ(moving.block(&input[64], l1.data(), r1.data()), ENGINE_SUCCESS);
    ASSERT_EQ(still.block(&input[64], l2.data(), r2.data()), ENGINE_SUCCESS);
    for (int i = 0; i < 64; ++i) {
        ASSERT_FLOAT_EQ(moving.work.pass2_left[i], still.work.pass1_left[i]) << i;
        ASSERT_FLOAT_EQ(moving.work.pass2_right[i], still.work.pass1_right[i]) << i;
        const float w = i < 32 ? i / 32.0f : 1.0f;
        ASSERT_NEAR(l1[i], w * moving.work.pass1_left[i] + (1 - w) * still.work.pass1_left[i],
                    1e-6f);
    }
    EXPECT_EQ(l1[0], moving.work.pass2_left[0]);
    EXPECT_EQ(l1[40], moving.work.pass1_left[40]);
    EXPECT_NE(moving.work.pass1_left[40], still.work.pass1_left[40]);
    EXPECT_EQ(moving.work.previous_geometry->source_position[0], -0.5);
}

TEST(RoomRenderer, CrossfadeLengthZeroRendersOnce)
{
    source_params p = room_params();
    p.crossfade_length = 0;
    Source s(p);
    ASSERT_EQ(s.setup(), ENGINE_SUCCESS);
    const std::vector<float> input = noise(64 * 2, 17);
    std::vector<float> left(64), right(64);
    ASSERT_EQ(s.block(&input[0], left.data(), right.data()), ENGINE_SUCCESS);
    s.params.geometry.source_position[0] = -0.5;
    ASSERT_EQ(s.block(&input[64], left.data(), right.data()), ENGINE_SUCCESS);
    ASSERT_GT(*std::max_element(left.begin(), left.end()), 0.01f);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(left[i], s.work.pass1_left[i]) << i;
        ASSERT_EQ(right[i], s.work.pass1_right[i]) << i;
        ASSERT_EQ(s.work.pass2_left[i], 0.0f) << i;  // never rendered
    }
}

// A block whose geometry equals the previous one crossfades the first pass
// with itself: with the formula applied to the first pass of a source that
// renders once per block (crossfade length 0), bit for bit. A block after a
// move crossfades from the old geometry instead. Flat and per-band walls.
TEST(RoomRenderer, UnmovedBlockCrossfadesTheFirstPassWithItself)
{
    for (int band_walls = 0; band_walls < 2; ++band_walls) {
        SCOPED_TRACE(band_walls ? "per-band walls" : "flat walls");
        source_params p = room_params();
        if (band_walls)
            for (int w = 0; w < 6; ++w)
                for (int b = 0; b < BAND_COUNT; ++b)
                    p.wall_reflection[w][b] = 0.9 - 0.01 * b - 0.03 * w;
        Source fading(p);
        p.crossfade_length = 0;
        Source once(p);
        ASSERT_EQ(fading.setup(), ENGINE_SUCCESS);
        ASSERT_EQ(once.setup(), ENGINE_SUCCESS);
        const int n = fading.params.crossfade_length;
        const std::vector<float> input = noise(64 * 5, 23);
        // the source moves before block 2 and stands still otherwise
        for (int q = 0; q < 5; ++q) {
            SCOPED_TRACE(q);
            if (q == 2)
                fading.params.geometry.source_position[0] =
                    once.params.geometry.source_position[0] = -0.5;
            std::vector<float> fl(64), fr(64), ol(64), orr(64);
            ASSERT_EQ(fading.block(&input[64 * q], fl.data(), fr.data()), ENGINE_SUCCESS);
            ASSERT_EQ(once.block(&input[64 * q], ol.data(), orr.data()), ENGINE_SUCCESS);
            bool all_equal = true;
            for (int i = 0; i < 64; ++i) {
                const float w = i < n ? static_cast<float>(i) / static_cast<float>(n) : 1.0f;
                const float rest = i < n ? 1.0f - w : 0.0f;
                const float want_l = w * ol[i] + rest * ol[i];
                const float want_r = w * orr[i] + rest * orr[i];
                all_equal = all_equal && fl[i] == want_l && fr[i] == want_r;
                if (q != 2) {
                    ASSERT_EQ(fl[i], want_l) << i;
                    ASSERT_EQ(fr[i], want_r) << i;
                }
            }
            if (q == 2) {
                EXPECT_FALSE(all_equal) << "the block after the move fades from the old geometry";
            }
        }
    }
}

TEST(RoomRenderer, SnapshotsHoldWhileTheSourceIsOutOfRange)
{
    source_params p = room_params();
    Source s(p);
    ASSERT_EQ(s.setup(), ENGINE_SUCCESS);
    const std::vector<float> input = noise(64 * 3, 19);
    std::vector<float> left(64), right(64);
    ASSERT_EQ(s.block(&input[0], left.data(), right.data()), ENGINE_SUCCESS);
    s.params.audible_range = 0.5;
    s.params.geometry.source_position[0] = -2.0;  // 1.3 m away
    ASSERT_EQ(s.block(&input[64], left.data(), right.data()), ENGINE_SUCCESS);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(left[i], 0.0f) << i;
    // The next block in range crossfades from the last geometry that passed.
    EXPECT_EQ(s.work.previous_geometry->source_position[0], -0.8);
    s.params.audible_range = 1.0e4;
    ASSERT_EQ(s.block(&input[128], left.data(), right.data()), ENGINE_SUCCESS);
    EXPECT_EQ(s.work.current_geometry->source_position[0], -0.8);  // pass 2's geometry
    EXPECT_EQ(s.work.previous_geometry->source_position[0], -2.0);
}

TEST(RoomRenderer, SecondPassBeyondTheRangeSilencesTheBlock)
{
    // The range shrinks so that only the new, nearer position is within it:
    // the crossfade's second pass (the old position) ends the block silently.
    Source s(room_params());
    ASSERT_EQ(s.setup(), ENGINE_SUCCESS);
    const std::vector<float> input = noise(64 * 2, 29);
    std::vector<float> left(64), right(64);
    ASSERT_EQ(s.block(&input[0], left.data(), right.data()), ENGINE_SUCCESS);
    s.params.geometry.source_position[0] = -0.9;  // 0.21 m away, was 0.3 m
    s.params.geometry.source_position[2] = -0.65;
    s.params.audible_range = 0.25;
    ASSERT_EQ(s.block(&input[64], left.data(), right.data()), ENGINE_SUCCESS);
    EXPECT_GT(*std::max_element(s.work.pass1_left, s.work.pass1_left + 64), 0.001f);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(left[i] == 0.0f && right[i] == 0.0f) << i;
    EXPECT_EQ(s.work.previous_geometry->source_position[0], -0.9);  // advanced
}

// Every per-block render must leave exactly what a render into fully cleared
// buffers leaves, whatever the earlier renders wrote: the set-up's longer
// support response, a longer or shorter early response, a higher or lower
// order limit, a block that ended early or failed, a refused block. The
// oracle renders the same geometry in a fresh work area.
TEST(RoomRenderer, EveryRenderStartsFromCleanBuffers)
{
    struct Step {
        const char* name;
        double source[3];
        int32_t early_order_limit;
        double audible_range;
        bool far_room;  // 30 m room, source beyond what the response holds
        bool bad_hash;
        int32_t code;
    };
    const Step steps[] = {
        {"first block after set-up", {-0.8, -0.1, -0.6}, 2, 1.0e4, false, false, ENGINE_SUCCESS},
        {"farther", {2.5, 1.2, 2.0}, 2, 1.0e4, false, false, ENGINE_SUCCESS},
        {"nearer, lower order limit", {-0.9, -0.15, -0.7}, 1, 1.0e4, false, false, ENGINE_SUCCESS},
        {"higher order limit", {1.0, 0.5, 1.5}, 3, 1.0e4, false, false, ENGINE_SUCCESS},
        {"beyond the audible range", {2.0, 1.0, 2.0}, 3, 0.5, false, false, ENGINE_SUCCESS},
        {"after the early return", {-0.8, -0.1, -0.6}, 1, 1.0e4, false, false, ENGINE_SUCCESS},
        {"direct sound not rendered", {12.0, 10.0, 0.0}, 2, 1.0e4, true, false, INTERNAL_FAILURE},
        {"after the failure", {0.5, 0.2, 0.3}, 2, 1.0e4, false, false, ENGINE_SUCCESS},
        {"refused hash", {0.5, 0.2, 0.3}, 2, 1.0e4, false, true, HRTF_HASH_NONINIT},
        {"after the refusal", {-2.0, 1.0, -2.0}, 3, 1.0e4, false, false, ENGINE_SUCCESS},
    };
    struct Mode {
        const char* name;
        int32_t crossfade_length;
        int32_t overlap;
    };
    const Mode modes[] = {{"crossfade", 32, 0}, {"crossfade 0", 0, 0}, {"overlap", 0, 1}};
    const std::vector<float> input = noise(64, 31);
    hrtf_hash bad;
    std::memset(&bad, 0, sizeof bad);
    bad.magic = HRTF_HASH_MAGIC + 1;
    for (const Mode& m : modes) {
        source_params p = room_params();
        p.crossfade_length = m.crossfade_length;
        p.overlap_mode = m.overlap;
        Source s(p);
        ASSERT_EQ(s.setup(), ENGINE_SUCCESS);
        ASSERT_GT(s.work.response_extent, 2 * 64);  // the set-up left a long response
        std::vector<float> left(64), right(64);
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(m.name) + ": " + step.name);
            source_params& q = s.params;
            geometry_block& g = q.geometry;
            const geometry_block normal = room_params().geometry;
            std::memcpy(g.room_size, normal.room_size, sizeof g.room_size);
            std::memcpy(g.listener_position, normal.listener_position, sizeof g.listener_position);
            if (step.far_room) {
                g.room_size[0] = g.room_size[1] = g.room_size[2] = 30.0;
                g.listener_position[0] = 11.0, g.listener_position[1] = 10.0;
                g.listener_position[2] = 0.0;
            }
            std::memcpy(g.source_position, step.source, sizeof g.source_position);
            q.early_order_limit = step.early_order_limit;
            q.audible_range = step.audible_range;
            ASSERT_EQ(
                s.block(input.data(), left.data(), right.data(), step.bad_hash ? &bad : nullptr),
                step.code);
            if (step.bad_hash)
                continue;  // nothing rendered
            // The geometry the last render of the call saw: pass 1's unless
            // pass 2 ran, which leaves its own in current_geometry.
            const geometry_block rendered =
                m.crossfade_length == 0 && !m.overlap ? q.geometry : *s.work.current_geometry;
            const Response want = render_reference(q, s.work.random_seed, rendered, 0, 1);
            const int32_t l = s.work.response_length;
            bool same = s.work.response_extent == want.extent;
            for (int32_t t = 0; t < l && same; ++t)
                same = s.work.response_left[l - 1 - t] == want.left[t] &&
                       s.work.response_right[l - 1 - t] == want.right[t];
            EXPECT_TRUE(same);
        }
    }
}

// Naive DFT of a real frame, sign -1 as the forward transform.
TEST(RoomRenderer, FirstBlockWithoutSetUpStartsFromACleanResponse)
{
    // Leftover memory in the response of a freshly prepared work area must
    // not reach the first block's render when no set-up ran.
    Source s(room_params());
    const int32_t length = s.work.response_length;
    std::fill(s.work.response_left, s.work.response_left + length, 1.0f);
    std::fill(s.work.response_right, s.work.response_right + length, 1.0f);
    std::vector<float> in(64, 0.0f), left(64), right(64);
    ASSERT_EQ(s.block(in.data(), left.data(), right.data()), ENGINE_SUCCESS);
    const int32_t extent = s.work.response_extent;
    ASSERT_GT(extent, 0);
    ASSERT_LT(extent, length);
    for (int32_t t = 0; t < length - extent; ++t) {
        ASSERT_EQ(s.work.response_left[t], 0.0f) << t;
        ASSERT_EQ(s.work.response_right[t], 0.0f) << t;
    }
}

std::vector<std::complex<double>> naive_dft(const std::vector<double>& x)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    for (size_t k = 0; k < n; ++k)
        for (size_t t = 0; t < n; ++t)
            out[k] += x[t] * std::polar(1.0, -2.0 * kPi * static_cast<double>(k * t % n) / n);
    return out;
}

double spectrum_error(const fftwf_complex* got, const std::vector<double>& frame)
{
    const auto want = naive_dft(frame);
    double e = 0.0;
    for (size_t k = 0; k < want.size(); ++k)
        e = std::max(e, std::abs(std::complex<double>(got[k][0], got[k][1]) - want[k]));
    return e;
}

TEST(RoomRenderer, SubmitFillsBothDelayLinesWithTheRightFrames)
{
    source_params p = room_params();
    p.block_length = 8;
    p.response_length = 32;
    p.crossfade_length = 0;
    p.overlap_mode = 1;
    Source s(p);
    ASSERT_EQ(s.setup(), ENGINE_SUCCESS);
    const std::vector<float> x = noise(8 * 3, 23);
    for (int q = 0; q < 3; ++q)
        ASSERT_EQ(_luengine_submit_idata(&s.params, &s.work, &x[8 * q]), ENGINE_SUCCESS);
    auto frame = [&](int start) {  // 16 samples of x from start, zeros before 0
        std::vector<double> f(16);
        for (int t = 0; t < 16; ++t)
            f[t] = start + t >= 0 ? x[start + t] : 0.0;
        return f;
    };
    // Slot P-1-m holds the frame of m blocks ago: blocks q-1 and q; the
    // shifted line the same frames half a block earlier.
    for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(m);
        const int end = 8 * (3 - m);  // one past the frame's last sample
        EXPECT_LE(spectrum_error(s.work.input_spectra[3 - m], frame(end - 16)), 1e-5);
        EXPECT_LE(spectrum_error(s.work.input_spectra_shifted[3 - m], frame(end - 20)), 1e-5);
    }
    EXPECT_LE(spectrum_error(s.work.input_spectra[0], std::vector<double>(16, 0.0)), 0.0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(s.work.input_history[i], x[8 + i]);
}

TEST(RoomRenderer, SnapshotMidpoint)
{
    struct Case {
        double a, b;
        int32_t angular;
        double want;
    };
    const Case cases[] = {
        {1.0, 3.0, 0, 2.0},
        {3.0, -3.0, 0, 0.0},
        {3.0, -3.0, 1, -kPi},  // the short way round, not through 0
        {-3.0, 3.0, 1, kPi},
        {kPi, 0.0, 1, -kPi / 2},  // tie: the shifted angle wins
        {0.5, 1.5, 1, 1.0},
        {7.0, 0.5, 1, (0.5 + 7.0 - 2 * kPi) / 2},  // not wrapped into any range
    };
    for (const Case& c : cases) {
        const double a[3] = {c.a, c.a, c.a}, b[3] = {c.b, c.b, c.b};
        double out[3];
        snapshot_midpoint(a, b, out, c.angular);
        for (double v : out)
            EXPECT_NEAR(v, c.want, 1e-12) << c.a << " " << c.b << " " << c.angular;
    }
}

}  // namespace
