// The plugin's blocks as a game engine runs them: effect instances bound to sources of
// engine type 3, driven through the effect definition's callbacks, block length 512 at
// 48000 Hz, the library opened with dlopen as a game engine opens a plugin.
//
// BM_PluginBlock/<mode>/<motion>/<library>: one process-callback block of a room-mode or
// fast-mode source that stands still or moves every block, for the library built beside
// this program ("current") and, when VM3D_BASELINE_LIBRARY names another build of it,
// for that one ("baseline"), in the same process and run. Each library is opened with
// RTLD_LOCAL | RTLD_DEEPBIND, so each keeps its own globals and binds its own symbols
// (this program does not link the library). The variants of a case run next to each
// other; the medians, minima and their ratios current / baseline are printed at the end.
//
// BM_ControlCallWaits: an audio thread renders a bound room and fast instance back to
// back through the process callback while this thread makes control calls of each kind
// on their sources, timing every call; it prints per kind and source the count, median,
// p99 and longest duration beside the audio thread's block durations. A control call
// waits for a block of its source in progress, so its duration should stay within about
// one block; the calls during which whole blocks of their source ran (blocks that took the
// source's lock before the waiting call did) are counted beside them. A reset's duration
// also holds its preparation on the worker thread (long work, not a wait); what the audio
// thread can see of a reset (the swap and the release of the old pair) shows in its longest
// block during the resets.
//
//   taskset -c 3 build/bench/plugin_block_bench --benchmark_filter=BM_PluginBlock
//       --benchmark_repetitions=5
//   taskset -c 3,4 build/bench/plugin_block_bench --benchmark_filter=BM_ControlCallWaits
// with VM3D_BASELINE_LIBRARY=/path/to/libvellamore3d.so set for the comparison.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/host_scene.h"
#include "plugin/unity/effect_definition.h"
#include "plugin/unity/effect_records.h"
#include "tools/hrtf_writer.h"
#include "tools/synthetic_hrtf.h"
#include "vellamore3d/vellamore3d.h"

namespace {

using Clock = std::chrono::steady_clock;

using namespace vm3d_bench;

constexpr uint32_t kBlock = 512;
// Float IDs of the bound sources: the block benchmark's, the waits benchmark's.
constexpr float kRoomId = 20.0f;
constexpr float kFastId = 21.0f;
constexpr float kWaitsRoomId = 30.0f;
constexpr float kWaitsFastId = 31.0f;

using DefinitionsFn = int32_t (*)(EffectDefinition*** definitions);

// One build of libvellamore3d.so opened with dlopen and its exports bound by name. Kept
// open until the program exits, as a game engine keeps a plugin.
struct Library {
    explicit Library(const std::string& library_path) : path(library_path)
    {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (!handle) {
            const char* why = dlerror();
            error = std::string("dlopen: ") + (why ? why : path);
            return;
        }
        bind("_vm3dSetup", Setup);
        bind("_vm3dStart3DSoundEngine", Start3DSoundEngine);
        bind("_vm3dSetSoundSource", SetSoundSource);
        bind("_vm3dGetSoundSourcePtr", GetSoundSourcePtr);
        bind("_vm3dNAP_SetSoundSourcePtr", BindSource);
        bind("_vm3dNAP_DestroySoundSourcePtr", UnbindSource);
        bind("_vm3dUpdateListenerOrientation", UpdateListenerOrientation);
        bind("_vm3dSetVolume", SetVolume);
        bind("_vm3dSetOccluder", SetOccluder);
        bind("_vm3dUpdateSourcePosition", UpdateSourcePosition);
        bind("_vm3dResetSoundSource", ResetSoundSource);
        bind("_vm3dIsSourceInRange", IsSourceInRange);
        bind("_vm3dDestroySource", DestroySource);
        bind("_vm3dShutdown3DSoundEngine", Shutdown3DSoundEngine);
        bind("UnityGetAudioEffectDefinitions", Definitions);
        if (!error.empty())
            return;
        EffectDefinition** definitions = nullptr;
        if (Definitions(&definitions) < 1 || definitions == nullptr || definitions[0] == nullptr)
            error = "no effect definition";
        else
            definition = definitions[0];
    }

    template <typename F>
    void bind(const char* name, F& target)
    {
        target = reinterpret_cast<F>(dlsym(handle, name));
        if (!target)
            error += std::string(error.empty() ? "missing: " : ", ") + name;
    }

    std::string path;
    std::string error;  // empty when the library opened and every entry point was found
    void* handle = nullptr;
    decltype(&_vm3dSetup) Setup = nullptr;
    decltype(&_vm3dStart3DSoundEngine) Start3DSoundEngine = nullptr;
    decltype(&_vm3dSetSoundSource) SetSoundSource = nullptr;
    decltype(&_vm3dGetSoundSourcePtr) GetSoundSourcePtr = nullptr;
    decltype(&_vm3dNAP_SetSoundSourcePtr) BindSource = nullptr;
    decltype(&_vm3dNAP_DestroySoundSourcePtr) UnbindSource = nullptr;
    decltype(&_vm3dUpdateListenerOrientation) UpdateListenerOrientation = nullptr;
    decltype(&_vm3dSetVolume) SetVolume = nullptr;
    decltype(&_vm3dSetOccluder) SetOccluder = nullptr;
    decltype(&_vm3dUpdateSourcePosition) UpdateSourcePosition = nullptr;
    decltype(&_vm3dResetSoundSource) ResetSoundSource = nullptr;
    decltype(&_vm3dIsSourceInRange) IsSourceInRange = nullptr;
    decltype(&_vm3dDestroySource) DestroySource = nullptr;
    decltype(&_vm3dShutdown3DSoundEngine) Shutdown3DSoundEngine = nullptr;
    DefinitionsFn Definitions = nullptr;
    const EffectDefinition* definition = nullptr;
};

// One effect instance as the game engine holds it: its state and spatializer records,
// created and released through the definition's callbacks, ready to render the source
// bound to `id`. The listener stands at the world origin facing ahead (its matrix is the
// identity); the source's matrix carries its world position.
class Instance {
public:
    Instance(const EffectDefinition* definition, float id) : definition_(definition)
    {
        state_.structure_size = kMinEffectStateSize;
        state_.host_api_version = kInterfaceVersion;
        state_.spatializer_data = &spatial_;
        for (int i = 0; i < 4; ++i)
            spatial_.listener_matrix[5 * i] = spatial_.source_matrix[5 * i] = 1.0f;
        created_ = definition_->create(&state_) == kCallbackOk;
        if (created_) {
            definition_->set_float_parameter(&state_, kParamSourceId, id);
            definition_->set_float_parameter(&state_, kParamSourceReady, 1.0f);
            definition_->set_float_parameter(&state_, kParamToggle, 1.0f);
        }
    }
    ~Instance() { definition_->release(&state_); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool created() const { return created_; }

    void place(const double world[3])
    {
        for (int k = 0; k < 3; ++k)
            spatial_.source_matrix[12 + k] = static_cast<float>(world[k]);
    }

    // One block of kBlock interleaved stereo frames from `in` to `out`.
    int32_t process(const float* in, float* out)
    {
        return definition_->process(&state_, const_cast<float*>(in), out, kBlock, 2, 2);
    }

private:
    const EffectDefinition* definition_;
    EffectState state_{};
    SpatializerData spatial_{};
    bool created_ = false;
};

// The data file, written once by the project's writer into a scratch folder.
const std::string& data_path()
{
    static const std::string path = [] {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() /
            ("vm3d-plugin-block-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        vm3d_tools::SyntheticHrtfOptions model;
        model.sample_rate = kRate;
        model.hrir_length = 256;
        const vm3d_tools::SyntheticHrtf set = vm3d_tools::synthetic_hrtf(model);
        const vm3d_tools::HrtfBlockData block =
            vm3d_tools::quantize_hrirs(set.elevations, set.azimuths, set.left, set.right, kRate, 8);
        const std::string file = (folder / "set.hrtf").string();
        if (!vm3d_tools::save_bytes(file, vm3d_tools::write_hrtf_image({block})))
            std::abort();
        return file;
    }();
    return path;
}

// Interleaved stereo input: noise on the left (the channel the plugin renders from), a
// quieter noise on the right.
const std::vector<float>& input_block()
{
    static const std::vector<float> block = [] {
        std::mt19937 gen(3);
        std::uniform_real_distribution<float> noise(-0.25f, 0.25f);
        std::vector<float> v(2 * kBlock);
        for (uint32_t i = 0; i < kBlock; ++i) {
            v[2 * i] = noise(gen);
            v[2 * i + 1] = 0.5f * noise(gen);
        }
        return v;
    }();
    return block;
}

// One library's engine, set up as a game sets it up (engine type 3), with a room-mode
// and a fast-mode source bound to effect instances.
struct Session {
    explicit Session(const std::string& path) : lib(path)
    {
        error = lib.error;
        if (!error.empty())
            return;
        lib.Setup(0.0875, 0.0, 0.0, 1.0, VM3D_ENGINE_UNITY, kBlock, 0, kRate, "",
                  data_path().c_str(), "", "");
        if (lib.Start3DSoundEngine() != VM3D_RESULT_SUCCESS) {
            error = "the engine did not start";
            return;
        }
        if (!add_source("room", false, kRoomId) || !add_source("fast", true, kFastId)) {
            error = "a source could not be created and bound";
            return;
        }
        room = std::make_unique<Instance>(lib.definition, kRoomId);
        fast = std::make_unique<Instance>(lib.definition, kFastId);
        if (!room->created() || !fast->created())
            error = "an effect instance could not be created";
    }

    ~Session()
    {
        room.reset();
        fast.reset();
        if (lib.error.empty())
            lib.Shutdown3DSoundEngine();
    }

    // A source in the benchmark's room, bound to `id`, with the listener orientation the
    // game sets once (facing ahead, frame origin at the world origin).
    bool add_source(const char* tag, bool is_fast, float id)
    {
        if (lib.SetSoundSource(tag, kRoomSize[0], kRoomSize[1], kRoomSize[2], kWall, kWall, kWall,
                               kWall, kWall, kWall, 0.0, kMinDistance, kMaxDistance,
                               kResponseSeconds, kSupportOrder, is_fast ? 1 : 0,
                               0) != VM3D_RESULT_SUCCESS)
            return false;
        void* source = lib.GetSoundSourcePtr(tag);
        if (!source)
            return false;
        lib.BindSource(id, source);
        lib.UpdateListenerOrientation(tag, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
        return true;
    }

    void remove_source(const char* tag, float id)
    {
        lib.UnbindSource(id);
        lib.DestroySource(tag);
    }

    Library lib;
    std::string error;
    std::unique_ptr<Instance> room, fast;
};

std::unique_ptr<Session> g_current;
std::unique_ptr<Session> g_baseline;

// ---------------------------------------------------------------------------------------
// One plugin block before and after.

void BM_PluginBlock(benchmark::State& state, Session* session, bool fast, bool moving)
{
    Instance& instance = fast ? *session->fast : *session->room;
    const std::vector<float>& in = input_block();
    std::vector<float> out(in.size());
    instance.place(kWorldPositions[0]);
    int step = 0;
    for (auto _ : state) {
        if (moving)
            instance.place(kWorldPositions[++step & 1]);
        instance.process(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // seconds per output frame, printed with an SI prefix
    state.counters["per_frame"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The comparison holds only if both libraries render the same blocks: a few blocks of
// each mode, moving, through both sessions must be rendered (finite, not the input
// passed through, not silence) and equal sample for sample.
bool same_blocks_rendered(Session& a, Session* b)
{
    const std::vector<float>& in = input_block();
    bool ok = true;
    for (bool fast : {false, true}) {
        float largest_difference = 0.0f, peak = 0.0f;
        bool rendered = true;
        for (int step = 0; step < 4; ++step) {
            std::vector<float> out_a(in.size()), out_b(in.size());
            Instance& ia = fast ? *a.fast : *a.room;
            ia.place(kWorldPositions[step & 1]);
            ia.process(in.data(), out_a.data());
            if (b) {
                Instance& ib = fast ? *b->fast : *b->room;
                ib.place(kWorldPositions[step & 1]);
                ib.process(in.data(), out_b.data());
            }
            float block_peak = 0.0f;
            bool passed_through = true;
            for (size_t i = 0; i < in.size(); ++i) {
                if (!std::isfinite(out_a[i]))
                    rendered = false;
                block_peak = std::fmax(block_peak, std::fabs(out_a[i]));
                passed_through = passed_through && out_a[i] == in[i];
                if (b)
                    largest_difference =
                        std::fmax(largest_difference, std::fabs(out_a[i] - out_b[i]));
            }
            rendered = rendered && block_peak > 0.0f && !passed_through;
            peak = std::fmax(peak, block_peak);
        }
        std::printf("plugin_block_bench: %s mode: %s", fast ? "fast" : "room",
                    rendered ? "rendered" : "NOT RENDERED");
        if (b)
            std::printf(", largest difference current - baseline %g (peak %g)", largest_difference,
                        peak);
        std::printf("\n");
        ok = ok && rendered && (!b || largest_difference == 0.0f);
    }
    return ok;
}

// The console report, and at the end the median and the minimum of each case's
// repetitions for both libraries with their ratios current / baseline.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, as the default reporter.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string& name = run.run_name.function_name;
            if (name.rfind("BM_PluginBlock/", 0) == 0)
                times_[name].push_back(run.GetAdjustedRealTime());
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        bool header = false;
        for (const auto& entry : times_) {
            const std::string suffix = "/current";
            const std::string& name = entry.first;
            if (name.size() < suffix.size() ||
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const std::string base = name.substr(0, name.size() - suffix.size());
            const auto other = times_.find(base + "/baseline");
            if (other == times_.end())
                continue;
            if (!header) {
                std::printf(
                    "\nplugin block, us per block of %u frames at %u Hz (n repetitions):\n"
                    "%-36s %9s %9s %7s   %9s %9s %7s\n",
                    kBlock, kRate, "case", "cur med", "base med", "ratio", "cur min", "base min",
                    "ratio");
                header = true;
            }
            const double cm = median(entry.second), bm = median(other->second);
            const double cn = minimum(entry.second), bn = minimum(other->second);
            std::printf("%-36s %9.2f %9.2f %7.3f   %9.2f %9.2f %7.3f  (%zu, %zu)\n", base.c_str(),
                        cm, bm, cm / bm, cn, bn, cn / bn, entry.second.size(),
                        other->second.size());
        }
        std::fflush(stdout);
    }

private:
    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }
    static double minimum(const std::vector<double>& v)
    {
        return *std::min_element(v.begin(), v.end());
    }

    std::map<std::string, std::vector<double>> times_;
};

// ---------------------------------------------------------------------------------------
// The longest wait of a control call.

enum CallKind { kOrientation, kVolume, kOccluder, kPosition, kReset, kCallKinds };
const char* const kCallNames[kCallKinds] = {"_vm3dUpdateListenerOrientation", "_vm3dSetVolume",
                                            "_vm3dSetOccluder", "_vm3dUpdateSourcePosition",
                                            "_vm3dResetSoundSource"};
constexpr int kCallsPerKindAndSource = 2000;
constexpr int kResets = 30;
constexpr int kLongestPauseMicroseconds = 200;  // between two calls, drawn at random

// Nanoseconds on the steady clock since `origin`.
int64_t since(Clock::time_point origin)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - origin).count();
}

struct Interval {
    int64_t start, end;  // ns since the run's origin
    double microseconds() const { return 1e-3 * double(end - start); }
};

struct BlockRecord {
    Interval time;
    bool fast;
};

struct Summary {
    size_t count = 0;
    double median = 0.0, p99 = 0.0, max = 0.0;
};

Summary summarize(std::vector<double> v)
{
    Summary s;
    s.count = v.size();
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.p99 = v[std::min(v.size() - 1, static_cast<size_t>(std::ceil(0.99 * double(v.size()))) - 1)];
    s.max = v.back();
    return s;
}

// How many blocks of one source (fast or room) lie wholly inside `call`: blocks that took
// the source's lock while the call waited for it (a call that waits only for the block in
// progress sees none). Per call, from the blocks in the order they ran.
std::vector<int> blocks_inside(const std::vector<BlockRecord>& blocks, bool fast,
                               const std::vector<Interval>& calls)
{
    std::vector<int> counts;
    size_t first = 0;
    for (const Interval& call : calls) {
        while (first < blocks.size() && blocks[first].time.start <= call.start)
            ++first;
        int n = 0;
        for (size_t i = first; i < blocks.size() && blocks[i].time.start < call.end; ++i)
            if (blocks[i].fast == fast && blocks[i].time.end < call.end)
                ++n;
        counts.push_back(n);
    }
    return counts;
}

// Durations of the blocks of one source (fast or room) that overlap any of `windows`
// (all of them when `windows` is null).
std::vector<double> block_durations(const std::vector<BlockRecord>& blocks, bool fast,
                                    const std::vector<Interval>* windows)
{
    std::vector<double> d;
    for (const BlockRecord& b : blocks) {
        if (b.fast != fast)
            continue;
        bool in = windows == nullptr;
        if (windows)
            for (const Interval& w : *windows)
                if (b.time.start < w.end && w.start < b.time.end) {
                    in = true;
                    break;
                }
        if (in)
            d.push_back(b.time.microseconds());
    }
    return d;
}

void BM_ControlCallWaits(benchmark::State& state)
{
    Session& session = *g_current;
    Library& lib = session.lib;
    const char* const tags[2] = {"waits-room", "waits-fast"};
    if (!session.add_source(tags[0], false, kWaitsRoomId) ||
        !session.add_source(tags[1], true, kWaitsFastId)) {
        state.SkipWithError("a source could not be created and bound");
        return;
    }
    for (auto _ : state) {
        const Clock::time_point origin = Clock::now();
        std::vector<BlockRecord> blocks;
        blocks.reserve(1u << 20);
        std::atomic<bool> stop{false};
        std::atomic<int64_t> rounds{0};
        std::atomic<int> bad_blocks{0};

        // The audio thread: the room instance, then the fast one, back to back; the
        // source circles the listener 2 units away.
        std::thread audio([&] {
            Instance room(lib.definition, kWaitsRoomId);
            Instance fast(lib.definition, kWaitsFastId);
            const std::vector<float>& in = input_block();
            std::vector<float> out(in.size());
            for (uint64_t n = 0; !stop.load(std::memory_order_relaxed); ++n) {
                const double angle = 0.01 * double(n);
                const double at[3] = {2.0 * std::sin(angle), 0.2, 2.0 * std::cos(angle)};
                for (Instance* instance : {&room, &fast}) {
                    instance->place(at);
                    const int64_t start = since(origin);
                    if (instance->process(in.data(), out.data()) != kCallbackOk)
                        bad_blocks.fetch_add(1);
                    const int64_t end = since(origin);
                    if (blocks.size() < blocks.capacity())
                        blocks.push_back({{start, end}, instance == &fast});
                }
                rounds.fetch_add(1, std::memory_order_release);
            }
        });
        auto let_rounds_pass = [&](int count) {
            const int64_t target = rounds.load(std::memory_order_acquire) + count;
            while (rounds.load(std::memory_order_acquire) < target)
                std::this_thread::yield();
        };
        let_rounds_pass(20);

        // Calls land at random phases of the blocks: a random pause before each one.
        std::mt19937 gen(11);
        std::uniform_int_distribution<int> pause(0, kLongestPauseMicroseconds);
        auto spin = [&]() {
            const Clock::time_point until = Clock::now() + std::chrono::microseconds(pause(gen));
            while (Clock::now() < until) {
            }
        };
        // calls[kind][fast], and each kind's span from its first call to its last.
        std::vector<Interval> calls[kCallKinds][2];
        Interval span[kCallKinds];
        for (int kind = 0; kind < kReset; ++kind) {
            span[kind].start = since(origin);
            for (int i = 0; i < 2 * kCallsPerKindAndSource; ++i) {
                const int which = i & 1;
                const char* tag = tags[which];
                const double h = 0.001 * double(i % 500);
                spin();
                const int64_t start = since(origin);
                switch (kind) {
                case kOrientation:
                    lib.UpdateListenerOrientation(tag, std::cos(h), 0.0, std::sin(h), 0.0, 0.0, 0.0,
                                                  0.0);
                    break;
                case kVolume:
                    lib.SetVolume(tag, 1.0f + 0.1f * static_cast<float>(h));
                    break;
                case kOccluder: {
                    // A 1 m square 1 m ahead of the listener (engine frame: y backwards).
                    const float y = -1.0f - 0.1f * static_cast<float>(h);
                    const float square[12] = {-0.5f, y, -0.5f, 0.5f,  y, -0.5f,
                                              0.5f,  y, 0.5f,  -0.5f, y, 0.5f};
                    lib.SetOccluder(tag, square, 4);
                    break;
                }
                case kPosition:
                    lib.UpdateSourcePosition(tag, 0.0, 0.0, 0.0, 2.0 * std::sin(h), 0.2,
                                             2.0 * std::cos(h), 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0);
                    break;
                }
                calls[kind][which].push_back({start, since(origin)});
            }
            span[kind].end = since(origin);
        }
        // Resets of the room source, each followed by a few blocks.
        int out_of_range = 0;
        span[kReset].start = since(origin);
        for (int k = 0; k < kResets; ++k) {
            spin();
            const int64_t start = since(origin);
            lib.ResetSoundSource(tags[0], 0, 0, 0, 1.0 + 0.05 * k, 0.3, 1.5, 0, 0, 0, kRoomSize[0],
                                 kRoomSize[1], kRoomSize[2], kWall, kWall, kWall, kWall, kWall,
                                 kWall, kResponseSeconds, kSupportOrder);
            calls[kReset][0].push_back({start, since(origin)});
            if (lib.IsSourceInRange(tags[0]) != VM3D_RESULT_SUCCESS)
                ++out_of_range;
            let_rounds_pass(3);
        }
        span[kReset].end = since(origin);
        let_rounds_pass(20);
        stop.store(true);
        audio.join();

        // The report.
        const Summary room_blocks = summarize(block_durations(blocks, false, nullptr));
        const Summary fast_blocks = summarize(block_durations(blocks, true, nullptr));
        std::printf(
            "\ncontrol call waits (library %s; B=%u at %u Hz; the audio thread renders a room "
            "and a fast instance back to back; a random pause of 0-%d us before each call)\n",
            lib.path.c_str(), kBlock, kRate, kLongestPauseMicroseconds);
        std::printf(
            "audio thread, all %zu blocks (us):    %-5s median %8.1f  p99 %8.1f  max %8.1f\n",
            room_blocks.count, "room", room_blocks.median, room_blocks.p99, room_blocks.max);
        std::printf(
            "audio thread, all %zu blocks (us):    %-5s median %8.1f  p99 %8.1f  max %8.1f\n",
            fast_blocks.count, "fast", fast_blocks.median, fast_blocks.p99, fast_blocks.max);
        std::printf(
            "%-31s %-5s %6s %10s %9s %9s %11s %9s\n"
            "(overtaken: calls during which one or more whole blocks of their source ran, and "
            "the most such blocks in one call; for a call that does all its work under the "
            "block lock each is a block that took the lock while the call waited for it. block "
            "max: the longest block of the source while these calls ran)\n",
            "call", "src", "count", "median_us", "p99_us", "max_us", "overtaken", "block_max");
        double longest_wait = 0.0;
        for (int kind = 0; kind < kCallKinds; ++kind) {
            const std::vector<Interval> in_span = {span[kind]};
            for (int which = 0; which < 2; ++which) {
                if (calls[kind][which].empty())
                    continue;
                std::vector<double> d;
                for (const Interval& c : calls[kind][which])
                    d.push_back(c.microseconds());
                const Summary s = summarize(d);
                const Summary b = summarize(block_durations(blocks, which == 1, &in_span));
                const std::vector<int> inside =
                    blocks_inside(blocks, which == 1, calls[kind][which]);
                const long overtaken =
                    std::count_if(inside.begin(), inside.end(), [](int n) { return n > 0; });
                const int most = *std::max_element(inside.begin(), inside.end());
                std::printf("%-31s %-5s %6zu %10.1f %9.1f %9.1f %6ld, %3d %9.1f\n",
                            kCallNames[kind], which ? "fast" : "room", s.count, s.median, s.p99,
                            s.max, overtaken, most, b.max);
                if (kind != kReset)
                    longest_wait = std::max(longest_wait, s.max);
            }
        }
        const Summary reset_room = summarize(block_durations(blocks, false, &calls[kReset][0]));
        const Summary reset_fast = summarize(block_durations(blocks, true, &calls[kReset][0]));
        std::printf(
            "(a reset's duration holds its preparation on the worker thread.)\n"
            "audio blocks overlapping a reset call (us): room n=%zu median %.1f max %.1f; "
            "fast n=%zu median %.1f max %.1f\n",
            reset_room.count, reset_room.median, reset_room.max, reset_fast.count,
            reset_fast.median, reset_fast.max);
        std::printf("resets answering out of range: %d; bad process answers: %d; blocks: %zu%s\n",
                    out_of_range, bad_blocks.load(), blocks.size(),
                    blocks.size() == blocks.capacity() ? " (record full)" : "");
        std::fflush(stdout);

        state.counters["block_room_median_us"] = room_blocks.median;
        state.counters["block_fast_median_us"] = fast_blocks.median;
        state.counters["block_max_us"] = std::max(room_blocks.max, fast_blocks.max);
        state.counters["call_wait_max_us"] = longest_wait;
        state.counters["reset_room_block_max_us"] = reset_room.max;
    }
    session.remove_source(tags[0], kWaitsRoomId);
    session.remove_source(tags[1], kWaitsFastId);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* baseline_path = std::getenv("VM3D_BASELINE_LIBRARY");
    g_current = std::make_unique<Session>(VM3D_LIBRARY_PATH);
    if (baseline_path && *baseline_path)
        g_baseline = std::make_unique<Session>(baseline_path);
    for (Session* s : {g_current.get(), g_baseline.get()})
        if (s && !s->error.empty()) {
            std::fprintf(stderr, "plugin_block_bench: %s: %s\n", s->lib.path.c_str(),
                         s->error.c_str());
            return 1;
        }
    std::printf("plugin_block_bench: current %s\n", g_current->lib.path.c_str());
    std::printf("plugin_block_bench: baseline %s\n",
                g_baseline ? g_baseline->lib.path.c_str() : "(VM3D_BASELINE_LIBRARY not set)");

    // Each case's variants are registered next to each other, so that a drift of the
    // machine's speed shows in both (--benchmark_enable_random_interleaving=true mixes
    // their repetitions too).
    for (bool fast : {false, true})
        for (bool moving : {false, true})
            for (Session* s : {g_current.get(), g_baseline.get()}) {
                if (!s)
                    continue;
                const std::string name = std::string("BM_PluginBlock/") + (fast ? "fast" : "room") +
                                         "/B:" + std::to_string(kBlock) +
                                         (moving ? "/moving" : "/still") +
                                         (s == g_current.get() ? "/current" : "/baseline");
                benchmark::RegisterBenchmark(name.c_str(), BM_PluginBlock, s, fast, moving)
                    ->Unit(benchmark::kMicrosecond);
            }
    benchmark::RegisterBenchmark("BM_ControlCallWaits", BM_ControlCallWaits)
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const bool comparable = same_blocks_rendered(*g_current, g_baseline.get());
    if (comparable) {
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        std::fprintf(stderr,
                     "plugin_block_bench: the libraries do not render the same blocks; nothing "
                     "to compare\n");
    }
    benchmark::Shutdown();
    g_baseline.reset();
    g_current.reset();
    std::filesystem::remove_all(std::filesystem::path(data_path()).parent_path());
    return comparable ? 0 : 1;
}
