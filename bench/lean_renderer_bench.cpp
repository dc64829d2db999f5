// Fast mode through the entry points beside a lean renderer of the same
// algorithm written here: uniformly partitioned overlap-save with one forward
// complex transform of the [previous block, current block] frame into a
// frequency-domain delay line, the products with static conjugate filter
// spectra summed, one inverse transform per block, FFTW_MEASURE plans. The
// lean renderer has no entry-point checks, no direction lookup and no
// crossfade pass; its filter spectra are those of the direction the source
// starts in, taken from the same spectrum cache.
//
// 48 kHz, B = 512, HRIRs of 512 taps (one partition), 1106 measured
// directions. Sources rendered in turn: 1 (everything stays in cache) or 32
// (each with its own buffers and direction, as in a scene). Motion 0: the
// source stands still; 1: it turns by 0.05 degrees per block.
//
// Run both in one process pinned to one core and compare their times:
//   taskset -c 3 build/bench/lean_renderer_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/hrtf/direction_lookup.h"
#include "engine/render/complex_mac.h"
#include "platform/aligned_memory.h"
#include "tools/hrtf_grid.h"
#include "vellamore3d/engine.h"

namespace {

constexpr int kBlock = 512;
constexpr int kHrirLength = 512;
constexpr double kSampleRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTurnPerBlock = 0.05;  // degrees

struct BenchSet {
    std::vector<double> elevations, azimuths;
    std::vector<int16_t> grid;
    std::vector<std::vector<float>> left, right;
    std::vector<float*> left_ptr, right_ptr;
    hrtf_data set;
    hrtf_hash hash;
};

// 7.5-degree grid (one direction at each pole), decaying noise HRIRs, three
// candidates per cell, and the spectrum cache for B.
BenchSet& bench_set()
{
    static std::unique_ptr<BenchSet> made;
    if (made)
        return *made;
    made.reset(new BenchSet);
    BenchSet& s = *made;
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (double el = -90.0; el <= 90.0; el += 7.5) {
        const bool pole = std::fabs(el) == 90.0;
        for (double az = 0.0; az < 360.0; az += 7.5) {
            s.elevations.push_back(el);
            s.azimuths.push_back(az);
            std::vector<float> l(kHrirLength), r(kHrirLength);
            for (int t = 0; t < kHrirLength; ++t) {
                const float decay = std::exp(-4.0f * t / kHrirLength);
                l[t] = noise(gen) * decay;
                r[t] = noise(gen) * decay;
            }
            s.left.push_back(l);
            s.right.push_back(r);
            if (pole)
                break;
        }
    }
    s.grid = vm3d_tools::build_direction_grid(s.elevations, s.azimuths, 3);
    for (size_t i = 0; i < s.left.size(); ++i) {
        s.left_ptr.push_back(s.left[i].data());
        s.right_ptr.push_back(s.right[i].data());
    }
    std::memset(&s.set, 0, sizeof(s.set));
    s.set.direction_count = static_cast<int32_t>(s.elevations.size());
    s.set.sample_rate = static_cast<int32_t>(kSampleRate);
    s.set.hrir_length = kHrirLength;
    s.set.cell_candidates = 3;
    s.set.direction_grid = s.grid.data();
    s.set.elevations = s.elevations.data();
    s.set.azimuths = s.azimuths.data();
    s.set.hrir_left = s.left_ptr.data();
    s.set.hrir_right = s.right_ptr.data();
    s.set.head_radius = 0.0875;
    s.set.magic = HRTF_DATA_MAGIC;
    std::memset(&s.hash, 0, sizeof(s.hash));
    if (_luengine_prepare_hrtf_hash(&s.set, kBlock, &s.hash, nullptr) != 0)
        std::abort();
    return s;
}

// Head-relative engine-frame position of source s after t blocks: sources
// spread over the sphere (golden-angle spiral), 2 m away, each turning in
// azimuth when moving.
void source_position(int s, int64_t t, bool moving, double out[3])
{
    const double turn = moving ? kTurnPerBlock * static_cast<double>(t) : 0.0;
    const double az = std::fmod(s * 137.50776405003785 + turn, 360.0) * kPi / 180.0;
    const double el = std::asin(1.0 - 2.0 * (s + 0.5) / 33.0) * 0.9;
    out[0] = 2.0 * std::sin(az) * std::cos(el);
    out[1] = -2.0 * std::cos(az) * std::cos(el);
    out[2] = -2.0 * std::sin(el);
}

std::vector<float> noise_block(int seed)
{
    std::mt19937 gen(static_cast<uint32_t>(seed));
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> v(kBlock);
    for (float& x : v)
        x = noise(gen);
    return v;
}

void set_counters(benchmark::State& state, int sources)
{
    const double samples = static_cast<double>(kBlock) * sources;
    // time per block of one source
    state.counters["per_block"] = benchmark::Counter(
        sources, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // sources one core renders in real time
    state.counters["sources_rt"] =
        benchmark::Counter(samples / kSampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

struct EngineSource {
    source_params params;
    work_area work;
    std::vector<float> in, left, right;
};

source_params fast_params()
{
    source_params p;
    std::memset(&p, 0, sizeof(p));
    p.block_length = kBlock;
    p.early_order_limit = 1;
    p.support_order_limit = 1;
    p.max_order = 48;
    p.response_length = kBlock;
    p.coordinate_mode = 2;
    p.min_distance = 0.1;
    p.audible_range = 100.0;
    p.crossfade_length = 128;
    for (double& v : p.geometry.room_size)
        v = 1e6;
    for (double& g : p.order_gain)
        g = 1.0;
    return p;
}

// Fast mode as the host layer drives it: submit, support, output.
void BM_FastEntryPoints(benchmark::State& state)
{
    const bool moving = state.range(0) != 0;
    const int count = static_cast<int>(state.range(1));
    BenchSet& set = bench_set();
    std::vector<std::unique_ptr<EngineSource>> sources;
    for (int s = 0; s < count; ++s) {
        auto src = std::make_unique<EngineSource>();
        src->params = fast_params();
        std::memset(&src->work, 0, sizeof(src->work));
        if (_luengine_prepare_work_area(&src->params, &src->work, &set.set, nullptr) != 0)
            std::abort();
        src->in = noise_block(s);
        src->left.resize(kBlock);
        src->right.resize(kBlock);
        sources.push_back(std::move(src));
    }
    int64_t t = 0;
    auto block = [&]() {
        for (int s = 0; s < count; ++s) {
            EngineSource& src = *sources[static_cast<size_t>(s)];
            source_position(s, t, moving, src.params.geometry.source_position);
            int32_t rc = _luengine_submit_idata(&src.params, &src.work, src.in.data());
            rc |= _luengine_produce_support(&src.params, &src.work);
            rc |= _luengine_produce_odata(&src.params, &src.work, &set.set, &set.hash,
                                          src.left.data(), src.right.data());
            if (rc != 0)
                state.SkipWithError("block failed");
            benchmark::DoNotOptimize(src.left.data());
        }
        ++t;
    };
    block();  // every source has a previous direction from here on
    for (auto _ : state)
        block();
    set_counters(state, count);
    for (auto& src : sources)
        _luengine_cleanup_work_area(&src->params, &src->work);
}

// The lean renderer's per-source state: aligned buffers of its own, plans
// made with FFTW_MEASURE, and the static filter spectra it multiplies.
struct LeanSource {
    int partitions = 0;
    fftwf_complex* frame = nullptr;
    std::vector<fftwf_complex*> line;  // delay line, oldest first
    fftwf_complex* sum = nullptr;
    fftwf_complex* result = nullptr;
    fftwf_plan forward = nullptr, backward = nullptr;
    fftwf_complex* const* filter = nullptr;
    std::vector<float> in, left, right;
};

fftwf_complex* complex_buffer(int n)
{
    auto* p = static_cast<fftwf_complex*>(
        platform_aligned_alloc(sizeof(fftwf_complex) * static_cast<size_t>(n), 4096));
    std::memset(p, 0, sizeof(fftwf_complex) * static_cast<size_t>(n));
    return p;
}

void lean_block(LeanSource& s)
{
    const int b = kBlock;
    // frame: the previous block is already in the first half; the current one
    // goes into the second
    for (int i = 0; i < b; ++i) {
        s.frame[b + i][0] = s.in[static_cast<size_t>(i)];
        s.frame[b + i][1] = 0.0f;
    }
    fftwf_complex* newest = s.line[0];
    for (int k = 0; k + 1 < s.partitions; ++k)
        s.line[static_cast<size_t>(k)] = s.line[static_cast<size_t>(k) + 1];
    s.line[static_cast<size_t>(s.partitions) - 1] = newest;
    fftwf_execute_dft(s.forward, s.frame, newest);
    complex_mul_conj(s.line[0], s.filter[0], s.sum, 2 * b);
    for (int k = 1; k < s.partitions; ++k)
        complex_mac_conj(s.line[static_cast<size_t>(k)], s.filter[k], s.sum, 2 * b);
    fftwf_execute(s.backward);
    const float scale = 1.0f / (2.0f * b);
    for (int i = 0; i < b; ++i) {
        const int j = (b + i + 1) % (2 * b);
        s.left[static_cast<size_t>(i)] = s.result[j][0] * scale;
        s.right[static_cast<size_t>(i)] = -s.result[j][1] * scale;
    }
    std::memcpy(s.frame, s.frame + b, sizeof(fftwf_complex) * b);
}

void BM_LeanRenderer(benchmark::State& state)
{
    const bool moving = state.range(0) != 0;
    const int count = static_cast<int>(state.range(1));
    (void)moving;  // static filters: the lean renderer does not follow the motion
    BenchSet& set = bench_set();
    const int partitions = std::max(1, kHrirLength / kBlock);
    std::vector<std::unique_ptr<LeanSource>> sources;
    for (int s = 0; s < count; ++s) {
        auto f = std::make_unique<LeanSource>();
        f->partitions = partitions;
        f->frame = complex_buffer(2 * kBlock);
        for (int k = 0; k < partitions; ++k)
            f->line.push_back(complex_buffer(2 * kBlock));
        f->sum = complex_buffer(2 * kBlock);
        f->result = complex_buffer(2 * kBlock);
        f->forward =
            fftwf_plan_dft_1d(2 * kBlock, f->frame, f->line.back(), FFTW_FORWARD, FFTW_MEASURE);
        f->backward = fftwf_plan_dft_1d(2 * kBlock, f->sum, f->result, FFTW_BACKWARD, FFTW_MEASURE);
        double p[3];
        source_position(s, 0, false, p);
        const int32_t d = nearest_hrtf_direction(&set.set, p);
        if (d < 0)
            std::abort();
        f->filter = set.hash.spectra[d];
        f->in = noise_block(s);
        f->left.resize(kBlock);
        f->right.resize(kBlock);
        sources.push_back(std::move(f));
    }
    for (auto _ : state) {
        for (auto& f : sources) {
            lean_block(*f);
            benchmark::DoNotOptimize(f->left.data());
        }
    }
    set_counters(state, count);
    for (auto& f : sources) {
        fftwf_destroy_plan(f->forward);
        fftwf_destroy_plan(f->backward);
        for (fftwf_complex* c : f->line)
            platform_aligned_free(c);
        platform_aligned_free(f->frame);
        platform_aligned_free(f->sum);
        platform_aligned_free(f->result);
    }
}

void args(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({"moving", "sources"});
    for (int count : {1, 32})
        for (int moving : {0, 1})
            bench->Args({moving, count});
}

BENCHMARK(BM_FastEntryPoints)->Apply(args);
BENCHMARK(BM_LeanRenderer)->Apply(args);

}  // namespace

BENCHMARK_MAIN();
