// Room-mode rendering per source: 48 kHz, B = 1024, a 1 s response
// (L = 48128, P = 47), an 8 x 3 x 5 m room, early orders below 3 re-rendered
// every block and the support part up to order 48.
//
// Counters: ns_per_sample is the CPU time per output sample (shown with an
// SI prefix, "n" = ns); sources_rt is how many such sources one core renders
// in real time.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/test_hrtf_set.h"
#include "tests/support/test_params.h"
#include "vellamore3d/engine.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 1024;
constexpr int kResponse = 48128;
constexpr int kHrirLength = 256;

// A data set of 1106 directions (7.5 degree steps, one at each pole) with
// decaying noise HRIRs of 256 samples and 3 candidates per grid cell.
hrtf_data* bench_set()
{
    static vm3d_test::TestHrtfSet set(vm3d_test::regular_set(7.5, 7.5, kHrirLength, kRate, 3));
    return set.get();
}

// Settings as the host layer makes them for a room-mode source, the room
// of 8 x 3 x 5 m written into the engine frame (x, depth, height).
source_params bench_params(bool band_walls, bool overlap)
{
    source_params p = vm3d_test::default_room_params(kBlock, kResponse);
    p.min_distance = 1.0;
    p.audible_range = 100.0;
    p.overlap_mode = overlap ? 1 : 0;
    for (int wall = 0; wall < 6; ++wall)
        for (int band = 0; band < BAND_COUNT; ++band)
            p.wall_reflection[wall][band] = band_walls ? 0.9 - 0.008 * band - 0.02 * wall : 0.8;
    return p;
}

struct BenchSource {
    source_params params;
    work_area work;
    bool ok = false;

    BenchSource(bool band_walls, bool overlap) : params(bench_params(band_walls, overlap))
    {
        std::memset(&work, 0, sizeof work);
        ok = _luengine_prepare_work_area(&params, &work, bench_set(), nullptr) == ENGINE_SUCCESS;
    }
    ~BenchSource()
    {
        if (ok)
            _luengine_cleanup_work_area(&params, &work);
    }
};

void set_counters(benchmark::State& state, double samples_per_iteration)
{
    const double samples = static_cast<double>(state.iterations()) * samples_per_iteration;
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["sources_rt"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
}

// One block of uniform noise in [-0.5, 0.5), the same for every benchmark.
std::vector<float> noise_block()
{
    std::vector<float> input(kBlock);
    uint32_t lcg = 99;
    for (float& v : input) {
        lcg = lcg * 1664525u + 1013904223u;
        v = (lcg >> 8) * (1.0f / 16777216.0f) - 0.5f;
    }
    return input;
}

// One block of one source: submit, support and output.
void BM_RoomBlock(benchmark::State& state)
{
    BenchSource s(state.range(0) != 0, state.range(1) != 0);
    if (!s.ok || _luengine_setup_source(&s.params, &s.work, bench_set()) != ENGINE_SUCCESS) {
        state.SkipWithError("preparation or set-up failed");
        return;
    }
    const std::vector<float> input = noise_block();
    std::vector<float> left(kBlock), right(kBlock);
    // The source circles slowly, so every block renders a new geometry.
    double angle = 0.0;
    for (auto _ : state) {
        angle += 0.01;
        s.params.geometry.source_position[0] = 1.5 * std::cos(angle);
        s.params.geometry.source_position[1] = 1.5 * std::sin(angle);
        int32_t rc = _luengine_submit_idata(&s.params, &s.work, input.data());
        rc |= _luengine_produce_support(&s.params, &s.work);
        rc |= _luengine_produce_odata(&s.params, &s.work, bench_set(), nullptr, left.data(),
                                      right.data());
        if (rc != ENGINE_SUCCESS) {
            state.SkipWithError("block failed");
            break;
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    set_counters(state, kBlock);
}
BENCHMARK(BM_RoomBlock)
    ->ArgNames({"band_walls", "overlap"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

// One block of every source through submit, support and output, the sources
// rendered in turn, each with its own work area (32 of them do not fit in the
// caches, as in a scene). Each source stands at its own place on a circle
// around the listener; a moving source walks along it by 0.01 rad per block,
// a static one stays, so its geometry repeats from block to block. The time
// is per block of all sources; sources_rt counts how many such sources one
// core renders in real time.
void BM_RoomSources(benchmark::State& state)
{
    const bool band_walls = state.range(0) != 0;
    const bool moving = state.range(1) != 0;
    const int count = static_cast<int>(state.range(2));
    std::vector<std::unique_ptr<BenchSource>> sources;
    for (int s = 0; s < count; ++s) {
        sources.push_back(std::make_unique<BenchSource>(band_walls, false));
        BenchSource& src = *sources.back();
        const double angle = 0.7 * s;
        src.params.geometry.source_position[0] = 1.5 * std::cos(angle);
        src.params.geometry.source_position[1] = 1.5 * std::sin(angle);
        if (!src.ok ||
            _luengine_setup_source(&src.params, &src.work, bench_set()) != ENGINE_SUCCESS) {
            state.SkipWithError("preparation or set-up failed");
            return;
        }
    }
    const std::vector<float> input = noise_block();
    std::vector<float> left(kBlock), right(kBlock);
    int64_t t = 0;
    for (auto _ : state) {
        for (int s = 0; s < count; ++s) {
            BenchSource& src = *sources[static_cast<size_t>(s)];
            if (moving) {
                const double angle = 0.7 * s + 0.01 * static_cast<double>(t);
                src.params.geometry.source_position[0] = 1.5 * std::cos(angle);
                src.params.geometry.source_position[1] = 1.5 * std::sin(angle);
            }
            int32_t rc = _luengine_submit_idata(&src.params, &src.work, input.data());
            rc |= _luengine_produce_support(&src.params, &src.work);
            rc |= _luengine_produce_odata(&src.params, &src.work, bench_set(), nullptr, left.data(),
                                          right.data());
            if (rc != ENGINE_SUCCESS) {
                state.SkipWithError("block failed");
                return;
            }
            benchmark::DoNotOptimize(left.data());
        }
        ++t;
    }
    set_counters(state, static_cast<double>(kBlock) * count);
}
BENCHMARK(BM_RoomSources)
    ->ArgNames({"band_walls", "moving", "sources"})
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 32}})
    ->Unit(benchmark::kMicrosecond);

// The set-up render alone: orders 3 to 47 with all 48 bands, and the
// transform of all 47 partitions.
void BM_RoomSetup(benchmark::State& state)
{
    BenchSource s(state.range(0) != 0, false);
    if (!s.ok) {
        state.SkipWithError("preparation failed");
        return;
    }
    for (auto _ : state) {
        if (_luengine_setup_source(&s.params, &s.work, bench_set()) != ENGINE_SUCCESS) {
            state.SkipWithError("set-up failed");
            break;
        }
    }
    state.counters["support_extent"] = s.work.support_extent;
}
BENCHMARK(BM_RoomSetup)->ArgName("band_walls")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
