// Soak run through the shared library as a host drives it: 64 sources (half
// in room mode, half fast), random poses every block, room resets and
// occluder changes every few hundred blocks of each source, and a quarter of
// the room sources given a new occluder every block, for a few minutes
// (VM3D_SOAK_SECONDS, default 180). It reports the blocks rendered, the
// failures by host result code and the resident memory and heap in use over
// time, which must stop growing once the run has settled (after the first
// minute, or the first half of a shorter run): the summary gives the heap at
// the start, when settled and at the end, and its growth per occluder change
// after that point.
//   taskset -c 3 build/bench/soak_bench
//   VM3D_SOAK_SECONDS=120 taskset -c 3 build/bench/soak_bench
// The library is the one the program was linked with unless LD_LIBRARY_PATH
// names a folder with another build of it; the first line says which.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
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
constexpr double kSettledSeconds = 60.0;      // growth is measured from here (or half the run)

// A quarter of the room sources (the even indices), half of them with
// overlap (k % 4 == 0), change their occluder before every block.
bool occluder_every_block(int k)
{
    return k % 16 == 0 || k % 16 == 10;
}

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

// Bytes the C library's allocator has handed out and not taken back: the
// chunks in its arenas and those it mapped on their own (large blocks, such as
// work areas, until the mapping threshold has risen past their size).
double heap_in_use_bytes()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd);
}

// The file the exports were bound from.
std::string library_file()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&_vm3dSetup), &info) == 0 || info.dli_fname == nullptr)
        return "(unknown)";
    return info.dli_fname;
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
    const double settled_at = std::min(kSettledSeconds, 0.5 * seconds);
    const double sample_every = std::min(10.0, seconds / 12.0);
    std::printf("soak: library %s\n", library_file().c_str());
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
            double seconds, resident_mb, heap_bytes;
            uint64_t occluders;
        };
        std::vector<Sample> rss;
        Sample settled = {0.0, 0.0, 0.0, 0};
        bool have_settled = false;
        const auto start = std::chrono::steady_clock::now();
        double elapsed = 0.0, next_sample = 0.0;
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
                if (phase == kChangeEvery / 2 || occluder_every_block(k)) {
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
            const bool settle_now = !have_settled && elapsed >= settled_at;
            if (elapsed >= next_sample || settle_now) {
                rss.push_back({elapsed, resident_megabytes(), heap_in_use_bytes(), occluders});
                if (settle_now) {
                    settled = rss.back();
                    have_settled = true;
                }
                while (next_sample <= elapsed)
                    next_sample += sample_every;
            }
        }
        const Sample end = {elapsed, resident_megabytes(), heap_in_use_bytes(), occluders};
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
        constexpr double kMB = 1024.0 * 1024.0;
        std::printf("\nsoak: resident MB / heap in use MB over time:");
        for (const Sample& r : rss)
            std::printf(" %.0fs %.1f/%.1f", r.seconds, r.resident_mb, r.heap_bytes / kMB);
        std::printf("\n");
        if (!have_settled)
            settled = end;
        const Sample& first = rss.empty() ? end : rss.front();
        const uint64_t changes_after = end.occluders - settled.occluders;
        const double growth = end.heap_bytes - settled.heap_bytes;
        const double per_change = changes_after ? growth / double(changes_after) : 0.0;
        std::printf(
            "soak: heap in use MB: start (%.0f s) %.2f, settled (%.0f s) %.2f, end (%.0f s) "
            "%.2f; resident MB %.1f, %.1f, %.1f\n",
            first.seconds, first.heap_bytes / kMB, settled.seconds, settled.heap_bytes / kMB,
            end.seconds, end.heap_bytes / kMB, first.resident_mb, settled.resident_mb,
            end.resident_mb);
        std::printf(
            "soak: after %.0f s: heap %+.0f bytes over %llu occluder changes = %.3f bytes per "
            "change\n",
            settled.seconds, growth, (unsigned long long)changes_after, per_change);
        state.counters["blocks"] = double(blocks);
        state.counters["failures"] = 0;
        for (const auto& f : failures)
            state.counters["failures"] += double(f.second);
        state.counters["resets"] = double(resets);
        state.counters["occluders"] = double(occluders);
        state.counters["rss_mb_settled"] = settled.resident_mb;
        state.counters["rss_mb_end"] = end.resident_mb;
        state.counters["heap_mb_settled"] = settled.heap_bytes / kMB;
        state.counters["heap_mb_end"] = end.heap_bytes / kMB;
        state.counters["heap_bytes_per_occluder_change"] = per_change;
        state.counters["blocks_per_s"] = double(blocks) / elapsed;
    }
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_Soak)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
