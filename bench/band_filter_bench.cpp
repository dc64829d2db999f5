// The band filter of one virtual source's HRIR pair (tap design from 48 band
// gains, then the 96-tap filter of both ears), in each build the processor
// runs, on the same data in the same run. Argument: the HRIR length.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/common/isa_level.h"
#include "engine/room/band_filter_kernels.h"
#include "engine/room/band_shaping.h"

namespace {

struct Build {
    int32_t level;
    band_taps_kernel taps;
    int32_t transposed;
    band_filter_kernel filter;
};

void band_filter(benchmark::State& state, const Build& build)
{
    if (isa_level() < build.level) {
        state.SkipWithError("build not supported here");
        return;
    }
    const int length = static_cast<int>(state.range(0));
    std::vector<float> basis(96 * 48);
    fill_band_basis(basis.data());
    const float* table = build.transposed ? band_basis_transposed() : basis.data();
    double gains[BAND_COUNT];
    for (int b = 0; b < BAND_COUNT; ++b)
        gains[b] = 0.9 - 0.008 * b;
    std::vector<float> left(length), right(length), scratch(length), source(length);
    for (int i = 0; i < length; ++i)
        source[i] = static_cast<float>(std::sin(0.37 * i) * std::exp(-0.01 * i));
    float taps[BAND_TAPS];
    for (auto _ : state) {
        left = source;
        right = source;
        build.taps(gains, table, taps);
        build.filter(left.data(), taps, scratch.data(), length);
        build.filter(right.data(), taps, scratch.data(), length);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
}

void BM_BandFilterSse2(benchmark::State& state)
{
    band_filter(state, {ISA_SSE2, band_taps_sse2, 0, band_filter_sse2});
}
void BM_BandFilterAvx2(benchmark::State& state)
{
    band_filter(state, {ISA_AVX2, band_taps_avx2, 1, band_filter_avx2});
}

BENCHMARK(BM_BandFilterSse2)->Arg(256)->Arg(512);
BENCHMARK(BM_BandFilterAvx2)->Arg(256)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
