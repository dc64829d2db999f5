// Fast-mode rendering cost per block and per source at 48 kHz, beside its
// floor: the same FFTW transforms and complex multiply-accumulates that one
// block needs, run bare on the same buffers' sizes and the same spectra.
//
// Arguments of the block and floor benchmarks: block length B, HRIR length
// L', motion (0: static source, so the old and new directions are the same;
// 1: the direction changes every block, so both passes and the crossfade run)
// and the number of sources rendered in turn (1: everything stays in cache;
// 128: every source has its own buffers and direction, as in a busy scene).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "engine/hrtf/direction_lookup.h"
#include "engine/render/complex_mac.h"
#include "engine/render/complex_mac_kernels.h"
#include "engine/render/fast_renderer.h"
#include "platform/aligned_memory.h"
#include "tests/support/test_hrtf_set.h"
#include "tests/support/test_params.h"
#include "vellamore3d/engine.h"

namespace {

constexpr double kSampleRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kGridStep = 7.5;  // degrees: 1106 measured directions
constexpr int kCandidates = 3;

// A data set of realistic size on a regular grid (1106 directions), one per
// HRIR length.
hrtf_data* bench_set(int hrir_length)
{
    static std::map<int, std::unique_ptr<vm3d_test::TestHrtfSet>> sets;
    auto& slot = sets[hrir_length];
    if (!slot)
        slot.reset(new vm3d_test::TestHrtfSet(vm3d_test::regular_set(
            kGridStep, kGridStep, hrir_length, static_cast<int>(kSampleRate), kCandidates)));
    return slot->get();
}

const hrtf_hash* bench_hash(int hrir_length, int b)
{
    static std::map<std::pair<int, int>, std::unique_ptr<hrtf_hash>> hashes;
    auto& slot = hashes[{hrir_length, b}];
    if (!slot) {
        slot.reset(new hrtf_hash);
        std::memset(slot.get(), 0, sizeof(hrtf_hash));
        if (_luengine_prepare_hrtf_hash(bench_set(hrir_length), b, slot.get(), nullptr) != 0)
            std::abort();
    }
    return slot.get();
}

// Engine-frame position of source s at step t: sources are spread over the
// sphere (golden-angle spiral); a moving source alternates between two
// directions 20 degrees apart.
void source_position(int s, int t, double out[3])
{
    const double golden = 137.50776405003785;
    const double az = std::fmod(s * golden + ((t & 1) ? 20.0 : 0.0), 360.0) * kPi / 180.0;
    const double el = (std::asin(1.0 - 2.0 * (s + 0.5) / 129.0) * 0.9);
    out[0] = 2.0 * std::sin(az) * std::cos(el);
    out[1] = -2.0 * std::cos(az) * std::cos(el);
    out[2] = -2.0 * std::sin(el);
}

struct BenchSource {
    source_params params;
    work_area work;
    std::vector<float> in, left, right;
    double positions[2][3];
};

// Fast-mode settings with a response of one block.
source_params bench_params(int b)
{
    source_params p = vm3d_test::default_fast_params(b);
    p.max_order = 48;
    p.response_length = b;
    p.min_distance = 0.1;
    p.audible_range = 100.0;
    return p;
}

void set_counters(benchmark::State& state, int b, int sources)
{
    const double samples = static_cast<double>(b) * sources;
    // seconds per output sample (printed with an SI prefix, e.g. "5.1ns")
    state.counters["per_sample"] = benchmark::Counter(
        samples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // audio seconds rendered per second of one core: the number of sources
    // that core renders in real time (printed as a rate, e.g. "4.1k/s")
    state.counters["sources_realtime"] =
        benchmark::Counter(samples / kSampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

// One block of every source through submit, support and output, as the host
// layer calls them (with_checks), or through the fast-mode branches alone,
// without the entry-point checks; the time is per block of all sources.
void fast_block(benchmark::State& state, bool with_checks)
{
    const int b = static_cast<int>(state.range(0));
    const int length = static_cast<int>(state.range(1));
    const bool moving = state.range(2) != 0;
    const int count = static_cast<int>(state.range(3));
    hrtf_data* hrtf = bench_set(length);
    const hrtf_hash* hash = bench_hash(length, b);

    std::vector<std::unique_ptr<BenchSource>> sources;
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int s = 0; s < count; ++s) {
        auto src = std::make_unique<BenchSource>();
        src->params = bench_params(b);
        std::memset(&src->work, 0, sizeof(src->work));
        if (_luengine_prepare_work_area(&src->params, &src->work, hrtf, nullptr) != 0)
            std::abort();
        src->in.resize(b);
        for (float& v : src->in)
            v = noise(gen);
        src->left.resize(b);
        src->right.resize(b);
        source_position(s, 0, src->positions[0]);
        source_position(s, moving ? 1 : 0, src->positions[1]);
        sources.push_back(std::move(src));
    }
    // a first block so that every source has a previous direction
    for (auto& src : sources) {
        std::memcpy(src->params.geometry.source_position, src->positions[1], sizeof(double) * 3);
        _luengine_submit_idata(&src->params, &src->work, src->in.data());
        _luengine_produce_odata(&src->params, &src->work, hrtf, hash, src->left.data(),
                                src->right.data());
    }
    int t = 0;
    for (auto _ : state) {
        for (auto& src : sources) {
            std::memcpy(src->params.geometry.source_position, src->positions[t & 1],
                        sizeof(double) * 3);
            int32_t rc;
            if (with_checks) {
                _luengine_submit_idata(&src->params, &src->work, src->in.data());
                _luengine_produce_support(&src->params, &src->work);
                rc = _luengine_produce_odata(&src->params, &src->work, hrtf, hash, src->left.data(),
                                             src->right.data());
            } else {
                fast_submit_idata(&src->params, &src->work, src->in.data());
                rc = fast_produce_odata(&src->params, &src->work, hrtf, hash, src->left.data(),
                                        src->right.data());
            }
            if (rc != 0)
                state.SkipWithError("block failed");
            benchmark::DoNotOptimize(src->left.data());
        }
        ++t;
    }
    set_counters(state, b, count);
    for (auto& src : sources)
        _luengine_cleanup_work_area(&src->params, &src->work);
}

void BM_FastBlock(benchmark::State& state)
{
    fast_block(state, true);
}

void BM_FastBranch(benchmark::State& state)
{
    fast_block(state, false);
}

// The floor of one block: per source, the forward transform of the input
// frame into the newest delay-line slot, the P2 complex products of each
// direction pass (the first stored, the others accumulated) and its inverse
// transform, with the same plans and directions as the renderer; no lookup,
// framing, shift or output.
struct FloorSource {
    int b = 0, partitions = 0;
    fftwf_complex* frame = nullptr;
    std::vector<fftwf_complex*> slots;
    fftwf_complex* sums[2] = {nullptr, nullptr};
    fftwf_complex* results[2] = {nullptr, nullptr};
    fftwf_plan forward = nullptr, backward[2] = {nullptr, nullptr};
    fftwf_complex* const* spectra[2] = {nullptr, nullptr};
};

fftwf_complex* complex_buffer(int n)
{
    auto* p = static_cast<fftwf_complex*>(
        platform_aligned_alloc(sizeof(fftwf_complex) * static_cast<size_t>(n), 4096));
    std::memset(p, 0, sizeof(fftwf_complex) * static_cast<size_t>(n));
    return p;
}

void BM_FastFloor(benchmark::State& state)
{
    const int b = static_cast<int>(state.range(0));
    const int length = static_cast<int>(state.range(1));
    const bool moving = state.range(2) != 0;
    const int count = static_cast<int>(state.range(3));
    hrtf_data* hrtf = bench_set(length);
    const hrtf_hash* hash = bench_hash(length, b);
    const int partitions = std::max(1, length / b);

    std::vector<std::unique_ptr<FloorSource>> sources;
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int s = 0; s < count; ++s) {
        auto f = std::make_unique<FloorSource>();
        f->b = b;
        f->partitions = partitions;
        f->frame = complex_buffer(2 * b);
        for (int k = 0; k < partitions; ++k)
            f->slots.push_back(complex_buffer(2 * b));
        for (int p = 0; p < 2; ++p) {
            f->sums[p] = complex_buffer(2 * b);
            f->results[p] = complex_buffer(2 * b);
            f->backward[p] =
                fftwf_plan_dft_1d(2 * b, f->sums[p], f->results[p], FFTW_BACKWARD, FFTW_MEASURE);
            // the renderer's nearest direction is somewhere in the set; any
            // direction of the same spread gives the same memory traffic
            const int d = (s * 37 + p * 11) % hrtf->direction_count;
            f->spectra[p] = hash->spectra[d];
        }
        f->forward = fftwf_plan_dft_1d(2 * b, f->frame, f->slots[partitions - 1], FFTW_FORWARD,
                                       FFTW_MEASURE);
        for (int i = b; i < 2 * b; ++i)
            f->frame[i][0] = noise(gen);
        sources.push_back(std::move(f));
    }
    const int passes = moving ? 2 : 1;
    for (auto _ : state) {
        for (auto& f : sources) {
            fftwf_execute(f->forward);
            for (int p = 0; p < passes; ++p) {
                complex_mul_conj(f->slots[0], f->spectra[p][0], f->sums[p], 2 * b);
                for (int k = 1; k < f->partitions; ++k)
                    complex_mac_conj(f->slots[k], f->spectra[p][k], f->sums[p], 2 * b);
                fftwf_execute(f->backward[p]);
            }
            benchmark::DoNotOptimize(f->results[0]);
        }
    }
    set_counters(state, b, count);
    for (auto& f : sources) {
        fftwf_destroy_plan(f->forward);
        for (int p = 0; p < 2; ++p) {
            fftwf_destroy_plan(f->backward[p]);
            platform_aligned_free(f->sums[p]);
            platform_aligned_free(f->results[p]);
        }
        for (fftwf_complex* s : f->slots)
            platform_aligned_free(s);
        platform_aligned_free(f->frame);
    }
}

void block_args(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({"B", "L", "moving", "sources"});
    for (int count : {1, 128})
        for (int moving : {0, 1})
            for (int b : {256, 512, 1024})
                for (int length : {128, 256, 512})
                    bench->Args({b, length, moving, count});
}

BENCHMARK(BM_FastBlock)->Apply(block_args);
BENCHMARK(BM_FastBranch)->Apply(block_args);
BENCHMARK(BM_FastFloor)->Apply(block_args);

// One nearest-direction lookup, as a block makes one or two of them.
void BM_NearestDirection(benchmark::State& state)
{
    hrtf_data* hrtf = bench_set(256);
    double positions[128][3];
    for (int s = 0; s < 128; ++s)
        source_position(s, 0, positions[s]);
    int s = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(nearest_hrtf_direction(hrtf, positions[s]));
        s = (s + 1) & 127;
    }
}

BENCHMARK(BM_NearestDirection);

// The plain complex loop as GCC compiles it at the project's flags.
__attribute__((noinline)) void plain_mac_conj(const fftwf_complex* a, const fftwf_complex* b,
                                              fftwf_complex* acc, int32_t n)
{
    const int32_t count = 4 * (n / 4);
    for (int32_t m = 0; m < count; ++m) {
        const float are = a[m][0], aim = a[m][1], bre = b[m][0], bim = b[m][1];
        acc[m][0] += are * bre + aim * bim;
        acc[m][1] += bre * aim - are * bim;
    }
}

template <void (*Mac)(const fftwf_complex*, const fftwf_complex*, fftwf_complex*, int32_t)>
void BM_ComplexMac(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    fftwf_complex* a = complex_buffer(n);
    fftwf_complex* b = complex_buffer(n);
    fftwf_complex* acc = complex_buffer(n);
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int i = 0; i < n; ++i) {
        a[i][0] = noise(gen);
        a[i][1] = noise(gen);
        b[i][0] = noise(gen);
        b[i][1] = noise(gen);
    }
    for (auto _ : state) {
        Mac(a, b, acc, n);
        benchmark::DoNotOptimize(acc);
        benchmark::ClobberMemory();
    }
    state.counters["per_value"] = benchmark::Counter(
        n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    platform_aligned_free(a);
    platform_aligned_free(b);
    platform_aligned_free(acc);
}

void sse2_mac_conj(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* acc, int32_t n)
{
    complex_mac_conj_sse2(a, b, acc, 4 * (n / 4));
}

// plain loop; SSE2 baseline build; the entry point (the widest build the
// machine runs)
BENCHMARK_TEMPLATE(BM_ComplexMac, plain_mac_conj)->Arg(512)->Arg(1024)->Arg(2048);
BENCHMARK_TEMPLATE(BM_ComplexMac, sse2_mac_conj)->Arg(512)->Arg(1024)->Arg(2048);
BENCHMARK_TEMPLATE(BM_ComplexMac, complex_mac_conj)->Arg(512)->Arg(1024)->Arg(2048);

}  // namespace

BENCHMARK_MAIN();
