// Loading a realistic HRTF data file: 1250 directions, 256-sample HRIRs,
// 8 candidates per grid cell, bzip2, 48 kHz, written by the writer at
// start-up.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/hrtf_writer.h"
#include "tools/synthetic_hrtf.h"
#include "vellamore3d/engine.h"

namespace {

// The image is built on the first call and kept in a static, so repeated runs load identical bytes
// and the synthesis stays outside the timed loop.
const std::vector<uint8_t>& realistic_image()
{
    static const std::vector<uint8_t> image = [] {
        vm3d_tools::SyntheticHrtfOptions o;
        o.sample_rate = 48000;
        o.hrir_length = 256;
        o.azimuth_step = 7.2;    // 50 azimuths
        o.elevation_step = 7.0;  // 25 rings from -84 to 84 degrees
        o.elevation_low = -84.0;
        o.elevation_high = 84.0;
        const vm3d_tools::SyntheticHrtf set = vm3d_tools::synthetic_hrtf(o);
        // 360 / 7.2 = 50 azimuths times 168 / 7 + 1 = 25 rings gives 1250. The benchmark reads
        // direction 1249 by a fixed index, so a set of another size must stop here.
        if (set.elevations.size() != 1250) {
            std::fprintf(stderr, "unexpected direction count %zu\n", set.elevations.size());
            std::abort();
        }
        return vm3d_tools::write_hrtf_image({vm3d_tools::quantize_hrirs(
            set.elevations, set.azimuths, set.left, set.right, o.sample_rate, 8)});
    }();
    return image;
}

void BM_LoadRealisticHrtfFile(benchmark::State& state)
{
    const std::vector<uint8_t>& image = realistic_image();
    for (auto _ : state) {
        // Zeroed anew on each pass, so no load sees pointers left from the previous one.
        hrtf_data set{};
        const int32_t code = _luengine_prepare_hrtf(
            image.data(), static_cast<int32_t>(image.size()), 48000, 0, &set, nullptr);
        if (code != 0) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(set.hrir_left[1249][255]);
        // Cleanup runs inside the timed loop, so the reported time covers a load and its release.
        _luengine_cleanup_hrtf(&set);
    }
    state.counters["file_bytes"] = static_cast<double>(image.size());
}
BENCHMARK(BM_LoadRealisticHrtfFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
