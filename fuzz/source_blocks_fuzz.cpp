// The per-source entry points with fuzzed settings: a small data set loaded
// once, then query, preparation (the engine's own memory or a caller block of
// the reported size), set-up, a few blocks with fields changed between them,
// and cleanup. Doubles come as plain values or as any bit pattern (NaN,
// infinities, huge and denormal values). Orders, block and response lengths
// are bounded so that one input stays cheap: the box walk grows with the
// cube of the order and the renders with the response length.
//
// The HRIRs are 32 samples long, and 64 for the inputs of a share of half of
// them, picked by a number drawn from all of an input's bytes
// (fuzz/source_blocks_input.h): past the head model's base delay of 45 samples, so
// that the interpolated pairs (blocks of 32 and 64, whose frames hold such
// HRIRs) place their delayed responses, rounding included, where with 32
// samples every placement leaves the pair silent.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "fuzz/costly_share.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/source_blocks_input.h"
#include "tools/hrtf_writer.h"
#include "tools/synthetic_hrtf.h"
#include "vellamore3d/engine.h"

namespace {

using vm3d_fuzz::FuzzInput;

constexpr int32_t kBlockLengths[] = {2, 4, 8, 16, 32, 64};
constexpr int32_t kLongestResponse = 2048;
constexpr int32_t kHighestOrder = 6;
constexpr int kMostBlocks = 4;
constexpr int32_t kShortHrirs = 32, kLongHrirs = 64;

// 62 directions every 30 degrees at 48 kHz, HRIRs of `length` samples.
hrtf_data load_data_set(int32_t length)
{
    vm3d_tools::SyntheticHrtfOptions options;
    options.hrir_length = length;
    options.azimuth_step = 30.0;
    options.elevation_step = 30.0;
    const vm3d_tools::SyntheticHrtf s = vm3d_tools::synthetic_hrtf(options);
    const vm3d_tools::HrtfBlockData block =
        vm3d_tools::quantize_hrirs(s.elevations, s.azimuths, s.left, s.right, s.sample_rate, 3);
    const std::vector<uint8_t> image = vm3d_tools::write_hrtf_image({block});
    hrtf_data h;
    std::memset(&h, 0, sizeof h);
    h.head_radius = 0.0875;
    VM3D_FUZZ_CHECK(_luengine_prepare_hrtf(image.data(), int32_t(image.size()), 48000, 0, &h,
                                           nullptr) == ENGINE_SUCCESS);
    return h;
}

const hrtf_data* data_set(bool long_hrirs)
{
    static hrtf_data sets[2] = {load_data_set(kShortHrirs), load_data_set(kLongHrirs)};
    return &sets[long_hrirs ? 1 : 0];
}

// One spectrum cache per data set and block length, built on first use and
// kept.
const hrtf_hash* hash_for(bool long_hrirs, int32_t block_length)
{
    // Never destroyed: the caches stay reachable until the process ends.
    static std::map<std::pair<bool, int32_t>, hrtf_hash>& hashes =
        *new std::map<std::pair<bool, int32_t>, hrtf_hash>;
    const std::pair<bool, int32_t> key(long_hrirs, block_length);
    auto found = hashes.find(key);
    if (found == hashes.end()) {
        hrtf_hash h;
        std::memset(&h, 0, sizeof h);
        _luengine_prepare_hrtf_hash(data_set(long_hrirs), block_length, &h, nullptr);
        found = hashes.emplace(key, h).first;
    }
    return &found->second;
}

// Fuzzed values, noting whether any of them lies where overflow to infinity
// or NaN is the arithmetic's own answer (finite magnitudes from 1e12 up, and
// infinities outside the positions): outputs are checked only without them.
struct Values {
    FuzzInput& in;
    bool extreme = false;

    double any(double plain, bool position = false)
    {
        const double v = in.plain_or_any(plain);
        if ((std::isfinite(v) && std::fabs(v) >= 1e12) || (std::isinf(v) && !position))
            extreme = true;
        return v;
    }
    void triple(double* t, double a, double b, double c, bool position)
    {
        t[0] = any(a, position), t[1] = any(b, position), t[2] = any(c, position);
    }
};

void fill_geometry(Values& v, geometry_block& g)
{
    v.triple(g.room_size, 6.0, 3.0, 5.0, true);
    v.triple(g.source_position, 0.75, -1.0, 0.1, true);
    v.triple(g.listener_position, -1.0, -0.2, -0.5, true);
    v.triple(g.extra_angles, 0.0, 0.0, 0.0, true);
    v.triple(g.listener_offset, 0.01, -0.03, 0.005, true);
    v.triple(g.listener_orientation, 0.3, 0.1, -0.2, true);
    v.triple(g.translation, 0.0, 0.0, 0.0, true);
}

// Changes a few fields that may change between blocks.
void change_between_blocks(Values& v, source_params& p)
{
    const int changes = int(v.in.choice(4));
    for (int k = 0; k < changes; ++k) {
        double* geometry = &p.geometry.room_size[0];
        const uint32_t field = v.in.choice(GEOMETRY_VALUES + 4);
        if (field < GEOMETRY_VALUES) {
            geometry[field] = v.any(geometry[field] != 0.0 ? geometry[field] : 0.5, true);
        } else if (field == GEOMETRY_VALUES) {
            p.audible_range = v.any(50.0);
        } else if (field == GEOMETRY_VALUES + 1) {
            p.crossfade_length = int32_t(v.in.choice(uint32_t(p.block_length) + 2));
        } else if (field == GEOMETRY_VALUES + 2) {
            p.early_order_limit = int32_t(v.in.choice(kHighestOrder + 2));
        } else if (p.occluder) {
            const int32_t i = int32_t(v.in.choice(OCCLUDER_MAX_VERTICES));
            p.occluder->vertex_x[i] = v.any(p.occluder->vertex_x[i], true);
        }
    }
}

bool all_finite(const std::vector<float>& x)
{
    for (float s : x)
        if (!std::isfinite(s))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bool long_hrirs = vm3d_fuzz::in_share(vm3d_fuzz::input_draw(data, size),
                                                vm3d_fuzz::source_blocks::kLongHrirsShareBit,
                                                vm3d_fuzz::source_blocks::kLongHrirsShareBits);
    FuzzInput in(data, size);
    Values v{in};
    const hrtf_data* hrtf = data_set(long_hrirs);

    source_params p;
    std::memset(&p, 0, sizeof p);
    p.block_length = kBlockLengths[in.choice(6)];
    if (in.choice(16) == 0)
        p.block_length = in.i32();  // refused, or a length no other case takes
    const int32_t b_used = p.block_length > 0 ? p.block_length : 2;
    const uint32_t most =
        uint32_t(kLongestResponse / b_used) < 255u ? uint32_t(kLongestResponse / b_used) : 255u;
    if (p.block_length > 64 || p.block_length < -64)
        return 0;  // valid lengths beyond these cost time and reach no other code
    p.response_length = p.block_length * (1 + int32_t(in.choice(most)));
    if (in.choice(16) == 0)
        p.response_length = in.i32();
    if (p.response_length > kLongestResponse)
        return 0;
    p.room_mode = in.flag();
    p.interpolate_hrir = in.choice(4) == 0;
    p.path_jitter = in.flag();
    p.coordinate_mode = in.flag() ? 2 : 0;
    if (in.choice(32) == 0)
        p.coordinate_mode = in.i32();
    p.source_directivity = in.flag();
    p.max_order = 1 + int32_t(in.choice(kHighestOrder));
    p.early_order_limit = 1 + int32_t(in.choice(uint32_t(p.max_order)));
    p.support_order_limit = 1 + int32_t(in.choice(uint32_t(p.max_order)));
    if (in.choice(32) == 0)
        p.early_order_limit = in.i32();
    if (in.choice(32) == 0)
        p.max_order = int32_t(in.choice(kHighestOrder + 2)) - 1;
    p.crossfade_length = int32_t(in.choice(uint32_t(p.block_length > 0 ? p.block_length : 0) + 2));
    p.overlap_mode = in.flag();
    p.source_yaw = v.any(30.0);
    p.distance_softening = v.any(0.1);
    p.min_distance = v.any(0.5);
    p.audible_range = v.any(100.0);
    // A path's level is 1 / sqrt(max(r, min_distance)^2 + softening^2), so
    // without a floor (both near zero) a path through or next to the
    // listener has a level without bound: infinite, or NaN on silence.
    if (!(std::hypot(std::fmax(p.min_distance, 0.0), p.distance_softening) >= 1e-9))
        v.extreme = true;
    fill_geometry(v, p.geometry);
    for (int w = 0; w < 6; ++w) {
        const double wall = v.any(0.7);
        const bool banded = in.flag();
        for (int b = 0; b < BAND_COUNT; ++b)
            p.wall_reflection[w][b] = banded ? v.any(wall) : wall;
    }
    for (int k = 0; k < MAX_REFLECTION_ORDER; ++k)
        p.order_gain[k] = 1.0;
    for (int k = 0; k <= kHighestOrder; ++k)
        p.order_gain[k] = v.any(1.0 / (1 + k));

    occluder wall;
    std::memset(&wall, 0, sizeof wall);
    if (in.flag()) {
        wall.vertex_count = in.choice(8) == 0 ? int32_t(in.choice(OCCLUDER_MAX_VERTICES + 4)) : 4;
        const double corners[4][2] = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
        for (int i = 0; i < OCCLUDER_MAX_VERTICES; ++i) {
            wall.vertex_x[i] = v.any(corners[i % 4][0], true);
            wall.vertex_y[i] = v.any(-0.6, true);
            wall.vertex_z[i] = v.any(corners[i % 4][1], true);
        }
        if (_luengine_check_occluder(&wall) == ENGINE_SUCCESS)
            p.occluder = &wall;
    }

    uint32_t pool_size = 0;
    const int32_t queried = _luengine_query_work_area_mempool_size(&p, hrtf, &pool_size);
    uint8_t* pool = nullptr;
    uint8_t* block = nullptr;
    if (queried == ENGINE_SUCCESS && in.flag()) {
        // Any 8-byte aligned start; nothing may be written past the size.
        const size_t shift = 8 * in.choice(4);
        pool = static_cast<uint8_t*>(std::malloc(pool_size + shift));
        block = pool + shift;
    }
    work_area work;
    std::memset(&work, 0, sizeof work);
    const source_params prepared_with = p;
    const int32_t prepared = _luengine_prepare_work_area(&p, &work, hrtf, block);
    if (queried != ENGINE_SUCCESS)
        VM3D_FUZZ_CHECK(prepared == queried);
    if (prepared != ENGINE_SUCCESS) {
        VM3D_FUZZ_CHECK(work.magic != WORK_AREA_MAGIC);
        std::free(pool);
        return 0;
    }
    source_params settings = prepared_with;
    const int32_t set_up = _luengine_setup_source(&p, &work, hrtf);
    const int32_t b = p.block_length;
    const size_t samples = static_cast<size_t>(b);
    std::vector<float> input(samples), left(samples), right(samples);
    const int blocks = set_up == ENGINE_SUCCESS ? 1 + int(in.choice(kMostBlocks)) : 0;
    for (int k = 0; k < blocks; ++k) {
        if (k > 0)
            change_between_blocks(v, p);
        for (float& s : input)
            s = float(int8_t(in.byte())) / 128.0f;
        const int32_t submitted = _luengine_submit_idata(&p, &work, input.data());
        const int32_t supported = _luengine_produce_support(&p, &work);
        const hrtf_hash* hash = p.room_mode && in.flag() ? nullptr : hash_for(long_hrirs, b);
        const int32_t produced =
            _luengine_produce_odata(&p, &work, hrtf, hash, left.data(), right.data());
        if (submitted == ENGINE_SUCCESS && supported == ENGINE_SUCCESS &&
            produced == ENGINE_SUCCESS && !v.extreme) {
            VM3D_FUZZ_CHECK(all_finite(left) && all_finite(right));
        }
    }
    // Preparing the prepared area again with settings its query refuses
    // (here a block length that may not divide the HRIR, or a response too
    // long for a u32 size) is refused before anything changes.
    if (in.flag()) {
        source_params other = settings;
        const bool huge = in.flag();
        other.block_length = huge ? 1 << 28 : 2 * int32_t(1 + in.choice(40));
        other.response_length = huge ? other.block_length : other.block_length * 16;
        other.crossfade_length = 0;
        uint32_t other_size = 0;
        const int32_t refused = _luengine_query_work_area_mempool_size(&other, hrtf, &other_size);
        if (refused != ENGINE_SUCCESS) {
            const work_area before = work;
            VM3D_FUZZ_CHECK(_luengine_prepare_work_area(&other, &work, hrtf, nullptr) == refused);
            VM3D_FUZZ_CHECK(std::memcmp(&before, &work, sizeof work) == 0);
        }
    }
    // The settings the area was prepared with pass every check of the
    // cleanup, whatever the blocks changed.
    VM3D_FUZZ_CHECK(_luengine_cleanup_work_area(&settings, &work) == ENGINE_SUCCESS);
    VM3D_FUZZ_CHECK(work.magic != WORK_AREA_MAGIC);
    std::free(pool);
    return 0;
}
