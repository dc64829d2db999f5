// Soak run through the shared library as a host drives it: 64 sources (half
// in room mode, half fast), random poses every block, room resets and
// occluder changes every few hundred blocks of each source, for a few
// minutes (VM3D_SOAK_SECONDS, default 180). It reports the blocks rendered,
// the failures by host result code and the resident memory over time, which
// must stop growing after the first minute.
//   taskset -c 3 build/bench/soak_bench
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tools/hrtf_writer.h"
#include "tools/synthetic_hrtf.h"
#include "vellamore3d/vellamore3d.h"

namespace {

constexpr uint32_t kBlock = 256;
constexpr uint32_t kRate = 48000;
constexpr int kSources = 64;
constexpr int kChangeEvery = 300;  // blocks of one source between resets / occluder changes
constexpr double kRoom[3] = {8.0, 3.0, 6.0};  // world x, y (up), z

double resident_megabytes()
{
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0.0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    std::fclose(f);
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Bytes the C library's allocator has handed out and not taken back.
double heap_in_use_megabytes()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

std::string write_data_file(const std::filesystem::path& folder)
{
    vm3d_tools::SyntheticHrtfOptions o;
    o.hrir_length = 256;
    o.azimuth_step = 10.0;
    o.elevation_step = 10.0;
    const vm3d_tools::SyntheticHrtf s = vm3d_tools::synthetic_hrtf(o);
    const vm3d_tools::HrtfBlockData block =
        vm3d_tools::quantize_hrirs(s.elevations, s.azimuths, s.left, s.right, s.sample_rate, 8);
    vm3d_tools::save_bytes((folder / "soak.bin").string(), vm3d_tools::write_hrtf_image({block}));
    return "soak.bin";
}

struct Pose {
    double source[3], listener[3], q[4];
};

Pose random_pose(std::mt19937& gen)
{
    std::uniform_real_distribution<double> unit(-0.45, 0.45), angle(-3.14159, 3.14159);
    Pose p;
    for (int a = 0; a < 3; ++a) {
        p.source[a] = unit(gen) * kRoom[a];
        p.listener[a] = unit(gen) * 0.5 * kRoom[a];
    }
    // A turn about the vertical axis with a little tilt, as a unit quaternion.
    const double yaw = angle(gen), tilt = 0.1 * angle(gen);
    p.q[0] = std::cos(yaw / 2) * std::cos(tilt / 2);
    p.q[1] = std::sin(tilt / 2);
    p.q[2] = std::sin(yaw / 2) * std::cos(tilt / 2);
    p.q[3] = 0.0;
    return p;
}

void BM_Soak(benchmark::State& state)
{
    const char* env = std::getenv("VM3D_SOAK_SECONDS");
    const double seconds = env ? std::atof(env) : 180.0;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vm3d-soak-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = write_data_file(folder);
    const std::string folder_text = folder.string() + "/";

    for (auto _ : state) {
        _vm3dSetup(0.0875, 0.01, 0.2, 1.0, VM3D_ENGINE_GENERIC, kBlock, 0, kRate,
                   folder_text.c_str(), file.c_str(), "", "");
        if (_vm3dStart3DSoundEngine() != VM3D_RESULT_SUCCESS) {
            state.SkipWithError("the engine did not start");
            break;
        }
        std::vector<std::string> tags;
        for (int k = 0; k < kSources; ++k) {
            const bool fast = k % 2 == 1;
            tags.push_back((fast ? "fast-" : "room-") + std::to_string(k));
            const int rc = _vm3dSetSoundSource(tags.back().c_str(), kRoom[0], kRoom[1], kRoom[2],
                                               0.7, 0.7, 0.6, 0.8, 0.5, 0.75, 0.0, 0.5, 40.0, 0.1,
                                               6, fast ? 1 : 0, k % 4 == 0 ? 1 : 0);
            if (rc != VM3D_RESULT_SUCCESS) {
                state.SkipWithError("a source could not be created");
                break;
            }
        }

        std::mt19937 gen(7);
        std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
        std::uniform_real_distribution<double> spread(-0.5, 0.5);
        std::vector<float> buffer(2 * kBlock);
        std::map<int, uint64_t> failures;
        uint64_t blocks = 0, resets = 0, occluders = 0;
        struct Sample {
            double seconds, resident_mb, heap_mb;
        };
        std::vector<Sample> rss;
        const auto start = std::chrono::steady_clock::now();
        double elapsed = 0.0, next_sample = 0.0, rss_at_minute = 0.0;
        for (uint64_t round = 0; elapsed < seconds; ++round) {
            for (int k = 0; k < kSources; ++k) {
                const char* tag = tags[k].c_str();
                const Pose p = random_pose(gen);
                const bool fast = k % 2 == 1;
                const uint64_t phase = (round + uint64_t(k) * 7) % kChangeEvery;
                if (phase == 0 && !fast && round > 0) {
                    _vm3dResetSoundSource(tag, 0, 0, 0, p.source[0], p.source[1], p.source[2],
                                          p.listener[0], p.listener[1], p.listener[2], kRoom[0],
                                          kRoom[1], kRoom[2], 0.7, 0.7, 0.6, 0.8, 0.5, 0.75, 0.1,
                                          6);
                    ++resets;
                }
                if (phase == kChangeEvery / 2) {
                    // A 1 m square at a random place in the engine frame.
                    const double cx = spread(gen) * 4, cy = spread(gen) * 4, cz = spread(gen);
                    const float v[12] = {float(cx - 0.5), float(cy), float(cz - 0.5),
                                         float(cx + 0.5), float(cy), float(cz - 0.5),
                                         float(cx + 0.5), float(cy), float(cz + 0.5),
                                         float(cx - 0.5), float(cy), float(cz + 0.5)};
                    _vm3dSetOccluder(tag, v, 4);
                    ++occluders;
                }
                _vm3dUpdateSourcePosition(tag, 0, 0, 0, p.source[0], p.source[1], p.source[2],
                                          p.listener[0], p.listener[1], p.listener[2], p.q[0],
                                          p.q[1], p.q[2], p.q[3]);
                for (uint32_t i = 0; i < kBlock; ++i)
                    buffer[2 * i] = buffer[2 * i + 1] = sample(gen);
                const int rc = _vm3dConvertSoundTo3D(tag, buffer.data(), 2 * kBlock);
                ++blocks;
                if (rc != VM3D_RESULT_SUCCESS)
                    ++failures[rc];
            }
            elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (elapsed >= next_sample) {
                rss.push_back({elapsed, resident_megabytes(), heap_in_use_megabytes()});
                if (rss_at_minute == 0.0 && elapsed >= 60.0)
                    rss_at_minute = rss.back().resident_mb;
                next_sample += 10.0;
            }
        }
        const double rss_end = resident_megabytes();
        for (const std::string& tag : tags)
            _vm3dDestroySource(tag.c_str());
        _vm3dShutdown3DSoundEngine();

        std::printf(
            "soak: %.0f s, %llu blocks of %u frames (%llu per source), %llu resets, "
            "%llu occluder changes\n",
            elapsed, (unsigned long long)blocks, kBlock, (unsigned long long)(blocks / kSources),
            (unsigned long long)resets, (unsigned long long)occluders);
        std::printf("soak: failures by host code:");
        if (failures.empty())
            std::printf(" none");
        for (const auto& f : failures)
            std::printf(" %d: %llu", f.first, (unsigned long long)f.second);
        std::printf("\nsoak: resident MB / heap in use MB over time:");
        for (const Sample& r : rss)
            std::printf(" %.0fs %.1f/%.1f", r.seconds, r.resident_mb, r.heap_mb);
        std::printf("\n");
        state.counters["blocks"] = double(blocks);
        state.counters["failures"] = 0;
        for (const auto& f : failures)
            state.counters["failures"] += double(f.second);
        state.counters["resets"] = double(resets);
        state.counters["occluders"] = double(occluders);
        state.counters["rss_mb_at_60s"] = rss_at_minute;
        state.counters["rss_mb_end"] = rss_end;
        state.counters["blocks_per_s"] = double(blocks) / elapsed;
    }
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_Soak)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
