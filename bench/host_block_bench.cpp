// The host layer's own cost per block: one block of a source through the exported
// interface (_vm3dConvertSoundTo3D in libvellamore3d.so) beside the engine's entry points
// (_luengine_submit_idata, _luengine_produce_support, _luengine_produce_odata) called
// directly on a work area prepared with the settings the host gives the same source, and
// the engine's block again with the copies in and out of an interleaved buffer that any
// in-place stereo interface makes.
//
// Arguments: fast (1: fast mode, 0: room mode), block length B, and motion (0: the
// source stands still; 1: it moves every block, through _vm3dUpdateSourcePosition on the
// host side and by writing the mapped positions on the engine side). Both sides copy a
// fresh input block in before each block, as a caller does. The variants of each case run
// next to each other; run pinned to one core (taskset -c N) and compare ratios.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <vellamore3d/vellamore3d.h>

#include "bench/host_scene.h"
#include "tests/support/host_oracle.h"
#include "tools/hrtf_grid.h"
#include "tools/hrtf_writer.h"
#include "tools/synthetic_hrtf.h"
#include "vellamore3d/engine.h"

namespace {

using namespace vm3d_bench;

constexpr int kHrirLength = 256;
// The host's fixed listener offset in the engine frame (metres, unit scale 1).
constexpr double kListenerOffset[3] = {0.011782948, -0.028654623, 0.004721574};

// The data file, written once by the project's writer; the host reads the file, the
// engine side loads the same bytes.
const std::vector<uint8_t>& data_image()
{
    static const std::vector<uint8_t> image = [] {
        vm3d_tools::SyntheticHrtfOptions model;
        model.sample_rate = kRate;
        model.hrir_length = kHrirLength;
        const vm3d_tools::SyntheticHrtf set = vm3d_tools::synthetic_hrtf(model);
        vm3d_tools::HrtfBlockData data =
            vm3d_tools::quantize_hrirs(set.elevations, set.azimuths, set.left, set.right, kRate, 8);
        data.grid = vm3d_tools::build_direction_grid(set.elevations, set.azimuths, 8);
        return vm3d_tools::write_container({vm3d_tools::make_entry(data)});
    }();
    return image;
}

const std::string& data_path()
{
    static const std::string path = [] {
        const std::string p = "/tmp/vm3d_host_block_bench_" + std::to_string(getpid()) + ".bin";
        if (!vm3d_tools::save_bytes(p, data_image()))
            std::abort();
        return p;
    }();
    return path;
}

// World (x right, y up, z ahead) to the engine frame (x right, y backwards, z down), frame
// origin at the world origin and unit scale 1; for a fast source the position is taken
// relative to the listener (the head rotation is the identity for a listener facing
// ahead).
void engine_position(const double world[3], bool fast, double out[3])
{
    out[0] = world[0];
    out[1] = -world[2];
    out[2] = -world[1];
    if (fast)
        for (int k = 0; k < 3; ++k)
            out[k] -= kListenerOffset[k];
}

// The settings the host writes for a new source of this benchmark.
source_params host_settings(int32_t b, bool fast)
{
    const vm3d_test::HostSourceArgs args = {{kRoomSize[0], kRoomSize[1], kRoomSize[2]},
                                            {kWall, kWall, kWall, kWall, kWall, kWall},
                                            kMinDistance,
                                            kMaxDistance,
                                            kResponseSeconds,
                                            kSupportOrder,
                                            static_cast<uint32_t>(b),
                                            kRate,
                                            1.0,
                                            fast,
                                            false};
    return vm3d_test::expected_host_params(args);
}

std::vector<float> noise_block(int32_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> noise(-0.25f, 0.25f);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v)
        x = noise(gen);
    return v;
}

void set_counters(benchmark::State& state, int32_t b)
{
    // seconds per output frame, printed with an SI prefix
    state.counters["per_frame"] = benchmark::Counter(
        b, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_HostBlock(benchmark::State& state)
{
    const bool fast = state.range(0) != 0;
    const int32_t b = static_cast<int32_t>(state.range(1));
    const bool moving = state.range(2) != 0;
    const char* tag = "bench";
    _vm3dSetup(0.0875, 0.0, 0.0, 1.0, VM3D_ENGINE_GENERIC, static_cast<uint32_t>(b), 0, kRate, "",
               data_path().c_str(), "", "");
    if (_vm3dStart3DSoundEngine() != VM3D_RESULT_SUCCESS ||
        _vm3dSetSoundSource(tag, kRoomSize[0], kRoomSize[1], kRoomSize[2], kWall, kWall, kWall,
                            kWall, kWall, kWall, 0.0, kMinDistance, kMaxDistance, kResponseSeconds,
                            kSupportOrder, fast ? 1 : 0, 0) != VM3D_RESULT_SUCCESS) {
        state.SkipWithError("set-up through the exports failed");
        _vm3dShutdown3DSoundEngine();
        return;
    }
    const std::vector<float> mono = noise_block(b, 3);
    std::vector<float> input(2 * static_cast<size_t>(b)), buffer(input.size());
    for (int32_t i = 0; i < b; ++i)
        input[2 * static_cast<size_t>(i)] = mono[static_cast<size_t>(i)];
    auto place = [&](int step) {
        const double* s = kWorldPositions[step & 1];
        _vm3dUpdateSourcePosition(tag, 0.0, 0.0, 0.0, s[0], s[1], s[2], 0.0, 0.0, 0.0, 1.0, 0.0,
                                  0.0, 0.0);
    };
    place(0);
    int step = 0;
    for (auto _ : state) {
        if (moving)
            place(++step);
        std::memcpy(buffer.data(), input.data(), sizeof(float) * buffer.size());
        if (_vm3dConvertSoundTo3D(tag, buffer.data(), static_cast<uint32_t>(buffer.size())) !=
            VM3D_RESULT_SUCCESS) {
            state.SkipWithError("block failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    set_counters(state, b);
    _vm3dDestroySource(tag);
    _vm3dShutdown3DSoundEngine();
}

// with_copies: also the copies that any in-place stereo interface needs, written as
// plain loops: the left channel out of the interleaved buffer, and the output back into it
// times a volume. What remains between this and the host is lookup, checks and result
// translation.
void engine_block(benchmark::State& state, bool with_copies)
{
    const bool fast = state.range(0) != 0;
    const int32_t b = static_cast<int32_t>(state.range(1));
    const bool moving = state.range(2) != 0;
    const std::vector<uint8_t>& image = data_image();
    hrtf_data set;
    hrtf_hash hash;
    source_params params = host_settings(b, fast);
    work_area work;
    std::memset(&set, 0, sizeof(set));
    std::memset(&hash, 0, sizeof(hash));
    std::memset(&work, 0, sizeof(work));
    if (_luengine_prepare_hrtf(image.data(), static_cast<int32_t>(image.size()), kRate, 0, &set,
                               nullptr) != 0 ||
        _luengine_prepare_work_area(&params, &work, &set, nullptr) != 0 ||
        _luengine_setup_source(&params, &work, &set) != 0 ||
        (fast && _luengine_prepare_hrtf_hash(&set, b, &hash, nullptr) != 0)) {
        state.SkipWithError("engine set-up failed");
        return;
    }
    double positions[2][3];
    for (int k = 0; k < 2; ++k)
        engine_position(kWorldPositions[k], fast, positions[k]);
    const std::vector<float> source = noise_block(b, 3);
    std::vector<float> in(static_cast<size_t>(b)), left(in.size()), right(in.size());
    std::vector<float> interleaved_source(2 * in.size()), buffer(interleaved_source.size());
    for (size_t i = 0; i < in.size(); ++i)
        interleaved_source[2 * i] = source[i];
    const float volume = 2.0f;
    benchmark::DoNotOptimize(volume);
    const hrtf_hash* block_hash = fast ? &hash : nullptr;
    std::memcpy(params.geometry.source_position, positions[0], sizeof(positions[0]));
    int step = 0;
    for (auto _ : state) {
        if (moving)
            std::memcpy(params.geometry.source_position, positions[++step & 1],
                        sizeof(positions[0]));
        if (with_copies) {
            std::memcpy(buffer.data(), interleaved_source.data(), sizeof(float) * buffer.size());
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = buffer[2 * i];
        } else {
            std::memcpy(in.data(), source.data(), sizeof(float) * in.size());
        }
        if (_luengine_submit_idata(&params, &work, in.data()) != 0 ||
            _luengine_produce_support(&params, &work) != 0 ||
            _luengine_produce_odata(&params, &work, &set, block_hash, left.data(), right.data()) !=
                0) {
            state.SkipWithError("block failed");
            break;
        }
        if (with_copies)
            for (size_t i = 0; i < in.size(); ++i) {
                buffer[2 * i] = left[i] * volume;
                buffer[2 * i + 1] = right[i] * volume;
            }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::DoNotOptimize(buffer.data());
    }
    set_counters(state, b);
    _luengine_cleanup_work_area(&params, &work);
    if (fast)
        _luengine_cleanup_hrtf_hash(&hash);
    _luengine_cleanup_hrtf(&set);
}

void BM_EngineBlock(benchmark::State& state)
{
    engine_block(state, false);
}

void BM_EngineBlockWithCopies(benchmark::State& state)
{
    engine_block(state, true);
}

// The comparison holds only if both sides render the same source: one fast-mode block
// through the exports equals the engine's block times the host's distance gain (base
// level 2.0, 1 / (d - minimum distance) beyond one unit).
bool same_source_rendered()
{
    const int32_t b = 512;
    _vm3dSetup(0.0875, 0.0, 0.0, 1.0, VM3D_ENGINE_GENERIC, b, 0, kRate, "", data_path().c_str(), "",
               "");
    _vm3dStart3DSoundEngine();
    _vm3dSetSoundSource("check", kRoomSize[0], kRoomSize[1], kRoomSize[2], kWall, kWall, kWall,
                        kWall, kWall, kWall, 0.0, kMinDistance, kMaxDistance, kResponseSeconds,
                        kSupportOrder, 1, 0);
    const double* s = kWorldPositions[0];
    _vm3dUpdateSourcePosition("check", 0.0, 0.0, 0.0, s[0], s[1], s[2], 0.0, 0.0, 0.0, 1.0, 0.0,
                              0.0, 0.0);
    const std::vector<float> mono = noise_block(b, 3);
    std::vector<float> buffer(2 * static_cast<size_t>(b));
    for (int32_t i = 0; i < b; ++i)
        buffer[2 * static_cast<size_t>(i)] = mono[static_cast<size_t>(i)];
    const int host_result = _vm3dConvertSoundTo3D("check", buffer.data(), 2 * b);
    _vm3dShutdown3DSoundEngine();

    hrtf_data set;
    hrtf_hash hash;
    work_area work;
    std::memset(&set, 0, sizeof(set));
    std::memset(&hash, 0, sizeof(hash));
    std::memset(&work, 0, sizeof(work));
    source_params params = host_settings(b, true);
    const std::vector<uint8_t>& image = data_image();
    std::vector<float> in(mono), left(mono.size()), right(mono.size());
    int32_t rc = _luengine_prepare_hrtf(image.data(), static_cast<int32_t>(image.size()), kRate, 0,
                                        &set, nullptr);
    if (rc == 0)
        rc = _luengine_prepare_work_area(&params, &work, &set, nullptr);
    if (rc == 0)
        rc = _luengine_setup_source(&params, &work, &set);
    if (rc == 0)
        rc = _luengine_prepare_hrtf_hash(&set, b, &hash, nullptr);
    engine_position(s, true, params.geometry.source_position);
    if (rc == 0)
        rc = _luengine_submit_idata(&params, &work, in.data());
    if (rc == 0)
        rc = _luengine_produce_odata(&params, &work, &set, &hash, left.data(), right.data());
    _luengine_cleanup_work_area(&params, &work);
    _luengine_cleanup_hrtf_hash(&hash);
    _luengine_cleanup_hrtf(&set);
    if (host_result != VM3D_RESULT_SUCCESS || rc != 0)
        return false;

    const double d = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    const float beyond = static_cast<float>(d - kMinDistance);
    const float gain = 2.0f * std::fmin(1.0f, 1.0f / beyond);
    float peak = 0.0f, error = 0.0f;
    for (int32_t i = 0; i < b; ++i) {
        peak = std::fmax(peak, std::fabs(buffer[2 * i]));
        error = std::fmax(error, std::fabs(buffer[2 * i] - gain * left[i]));
        error = std::fmax(error, std::fabs(buffer[2 * i + 1] - gain * right[i]));
    }
    return peak > 0.0f && error <= 1e-5f * peak;
}

}  // namespace

int main(int argc, char** argv)
{
    // Each case's variants are registered next to each other, so that a drift of the
    // machine's speed shows in all of them (--benchmark_enable_random_interleaving=true
    // mixes their repetitions too).
    for (int fast : {1, 0})
        for (int b : {512, 1024})
            for (int moving : {0, 1}) {
                for (auto* bench : {benchmark::RegisterBenchmark("BM_HostBlock", BM_HostBlock),
                                    benchmark::RegisterBenchmark("BM_EngineBlock", BM_EngineBlock),
                                    benchmark::RegisterBenchmark("BM_EngineBlockWithCopies",
                                                                 BM_EngineBlockWithCopies)})
                    bench->ArgNames({"fast", "B", "moving"})->Args({fast, b, moving});
            }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const bool comparable = same_source_rendered();
    if (comparable)
        benchmark::RunSpecifiedBenchmarks();
    else
        std::fprintf(stderr,
                     "host_block_bench: the exports and the engine render different "
                     "blocks for the same source; nothing to compare\n");
    benchmark::Shutdown();
    std::remove(data_path().c_str());
    return comparable ? 0 : 1;
}
