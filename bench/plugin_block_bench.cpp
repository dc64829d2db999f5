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
// BM_ControlCallWaits/<lock>: an audio thread renders a bound room and fast instance back
// to back through the process callback while this thread makes control calls of each kind
// on their sources, timing every call; it prints per kind and source the count, median,
// p99 and longest duration beside the audio thread's block durations. A control call
// waits for a block of its source in progress, so its duration should stay within about
// one block; the calls during which whole blocks of their source ran (blocks that took the
// source's lock before the waiting call did) are counted beside them. A reset's duration
// also holds its preparation on the worker thread (long work, not a wait); what the audio
// thread can see of a reset (the swap and the release of the old pair) shows in its longest
// block during the resets.
//
// BM_StarvedControlCalls/<lock>: a control thread at nice 19 shares its processor with a
// busy thread and makes control calls on a bound room source, while the audio thread, on
// another processor, renders it once per block period. It prints the late blocks (ended
// more than a period after they were due) and the calls' duration percentiles.
//
// <lock> is the lock that decides who waits: "library", the library's own block lock
// ("library/baseline": the baseline library's); "mutex" and "block_lock", the same blocks
// and calls each taken under an outer plain std::mutex or under this tree's block lock,
// compiled into this program (the library's own lock cannot be swapped; under an outer
// lock it is never contended). Without an outer lock the waits case makes resets too. The
// starved case needs two processors (the first two this process may use: audio, control)
// and takes 10 s per lock. A table of all lock cases ends the run, with each case's call
// durations over the mutex case's.
//
//   taskset -c 3 build/bench/plugin_block_bench --benchmark_filter=BM_PluginBlock
//       --benchmark_repetitions=5
//   taskset -c 3,4 build/bench/plugin_block_bench
//       --benchmark_filter='BM_ControlCallWaits|BM_StarvedControlCalls'
// with VM3D_BASELINE_LIBRARY=/path/to/libvellamore3d.so set for the comparison.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "bench/host_scene.h"
#include "host/block_lock.h"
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

// Control call `i` of one kind (not a reset) on the source named `tag`: the values drift
// with i, so that each call changes something.
void make_call(Library& lib, const char* tag, CallKind kind, int i)
{
    const double h = 0.001 * double(i % 500);
    switch (kind) {
    case kOrientation:
        lib.UpdateListenerOrientation(tag, std::cos(h), 0.0, std::sin(h), 0.0, 0.0, 0.0, 0.0);
        break;
    case kVolume:
        lib.SetVolume(tag, 1.0f + 0.1f * static_cast<float>(h));
        break;
    case kOccluder: {
        // A 1 m square 1 m ahead of the listener (engine frame: y backwards).
        const float y = -1.0f - 0.1f * static_cast<float>(h);
        const float square[12] = {-0.5f, y, -0.5f, 0.5f, y, -0.5f, 0.5f, y, 0.5f, -0.5f, y, 0.5f};
        lib.SetOccluder(tag, square, 4);
        break;
    }
    case kPosition:
        lib.UpdateSourcePosition(tag, 0.0, 0.0, 0.0, 2.0 * std::sin(h), 0.2, 2.0 * std::cos(h), 0.0,
                                 0.0, 0.0, 1.0, 0.0, 0.0, 0.0);
        break;
    default:
        break;
    }
}

// The lock a scenario takes around each block and each control call of a source, over
// the library's own lock: none (the library's lock alone decides who waits), a plain
// std::mutex, or the block lock of this tree (compiled into this program). With an outer
// lock the library's own lock is never contended, so the outer one decides. The library's
// lock cannot be swapped from outside; this compares the locks on the library's real
// blocks and calls.
struct LibraryLockOnly {
    void lock() {}
    void unlock() {}
};
void lock_block_side(LibraryLockOnly&) {}
void unlock_block_side(LibraryLockOnly&) {}
void lock_block_side(std::mutex& lock)
{
    lock.lock();
}
void unlock_block_side(std::mutex& lock)
{
    lock.unlock();
}
void lock_block_side(BlockLock& lock)
{
    lock.lock_block();
}
void unlock_block_side(BlockLock& lock)
{
    lock.unlock_block();
}

// One lock scenario's figures, for the table at the end of the run.
struct LockCase {
    std::string name;
    size_t blocks = 0;
    long late = -1;        // blocks that ended more than one period after they were due
    long stalled = -1;     // blocks that took more than one period from asking to end
    long long_calls = -1;  // control calls that took more than one period
    long overtaken = -1;   // calls during which a whole block of their source ran
    int most = 0;          // the most such blocks in one call
    Summary calls;         // control-call durations (us)
    Summary block;         // block durations (us), from due (starved) or start
};
std::vector<LockCase> g_lock_cases;

template <typename Outer>
void BM_ControlCallWaits(benchmark::State& state, const char* lock_name)
{
    Session& session = *g_current;
    Library& lib = session.lib;
    // A reset does long work; it runs only without an outer lock, which would hold it.
    const bool with_resets = std::is_same<Outer, LibraryLockOnly>::value;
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
        Outer outer[2];  // the room source's, the fast source's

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
                    Outer& lock = outer[instance == &fast];
                    instance->place(at);
                    const int64_t start = since(origin);
                    lock_block_side(lock);
                    if (instance->process(in.data(), out.data()) != kCallbackOk)
                        bad_blocks.fetch_add(1);
                    unlock_block_side(lock);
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
                spin();
                const int64_t start = since(origin);
                {
                    std::lock_guard<Outer> hold(outer[which]);
                    make_call(lib, tag, static_cast<CallKind>(kind), i);
                }
                calls[kind][which].push_back({start, since(origin)});
            }
            span[kind].end = since(origin);
        }
        // Resets of the room source, each followed by a few blocks.
        int out_of_range = 0;
        span[kReset].start = since(origin);
        for (int k = 0; with_resets && k < kResets; ++k) {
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
            "\ncontrol call waits, %s (library %s; B=%u at %u Hz; the audio thread renders a "
            "room and a fast instance back to back; a random pause of 0-%d us before each "
            "call%s)\n",
            lock_name, lib.path.c_str(), kBlock, kRate, kLongestPauseMicroseconds,
            with_resets ? "" : "; no resets under an outer lock");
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
        LockCase summary;
        summary.name = std::string("waits/") + lock_name;
        summary.blocks = blocks.size();
        summary.overtaken = 0;
        std::vector<double> all_calls;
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
                if (kind != kReset) {
                    longest_wait = std::max(longest_wait, s.max);
                    all_calls.insert(all_calls.end(), d.begin(), d.end());
                    summary.overtaken += overtaken;
                    summary.most = std::max(summary.most, most);
                }
            }
        }
        summary.calls = summarize(all_calls);
        summary.block = room_blocks;
        g_lock_cases.push_back(summary);
        const Summary reset_room = summarize(block_durations(blocks, false, &calls[kReset][0]));
        const Summary reset_fast = summarize(block_durations(blocks, true, &calls[kReset][0]));
        if (with_resets)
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

// ---------------------------------------------------------------------------------------
// A starved control thread.

constexpr float kStarvedId = 40.0f;
constexpr int kStarvedBlocks = 900;  // 9.6 s of blocks

// The first two processors this process may run on.
bool two_processors(int* first, int* second)
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    int found = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && found < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            *(found++ == 0 ? first : second) = cpu;
    return found == 2;
}

void pin_to(int cpu)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

double microseconds(Clock::duration d)
{
    return 1e-3 * double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

// A control thread at nice 19 shares its processor with a busy thread (nice 0) and makes
// control calls of the four kinds on a bound room source, one after another with a random
// pause of 0-200 us; the audio thread, on a processor of its own, renders that source's
// instance once per block period (it sleeps until each block is due, as an audio callback
// does). A block is late when it ends more than one period after it was due (so is every
// block that waits over a period for a lock, and the blocks due meanwhile).
template <typename Outer>
void BM_StarvedControlCalls(benchmark::State& state, Session* session, const char* lock_name)
{
    int audio_cpu = 0, control_cpu = 0;
    if (!two_processors(&audio_cpu, &control_cpu)) {
        state.SkipWithError("needs two processors (taskset -c A,B)");
        return;
    }
    Library& lib = session->lib;
    const char* tag = "starved-room";
    if (!session->add_source(tag, false, kStarvedId)) {
        state.SkipWithError("a source could not be created and bound");
        return;
    }
    const Clock::duration period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(int64_t(1e9 * double(kBlock) / double(kRate))));
    for (auto _ : state) {
        struct Block {
            Clock::time_point due, asked, entered, end;
        };
        Outer outer;
        std::atomic<bool> stop{false};
        std::vector<Block> blocks(kStarvedBlocks);
        std::vector<double> calls;
        calls.reserve(1u << 20);
        int bad_blocks = 0;

        std::thread busy([&] {
            pin_to(control_cpu);
            uint64_t x = 1;
            while (!stop.load(std::memory_order_relaxed)) {
                x = x * 6364136223846793005ull + 1442695040888963407ull;
                benchmark::DoNotOptimize(x);
            }
        });
        std::thread control([&] {
            pin_to(control_cpu);
            setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
            std::mt19937 gen(5);
            std::uniform_int_distribution<int> pause(0, kLongestPauseMicroseconds);
            for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                const Clock::time_point until =
                    Clock::now() + std::chrono::microseconds(pause(gen));
                while (Clock::now() < until) {
                }
                const Clock::time_point start = Clock::now();
                {
                    std::lock_guard<Outer> hold(outer);
                    make_call(lib, tag, static_cast<CallKind>(i % kReset), i);
                }
                calls.push_back(microseconds(Clock::now() - start));
            }
        });
        std::thread audio([&] {
            pin_to(audio_cpu);
            Instance room(lib.definition, kStarvedId);
            const std::vector<float>& in = input_block();
            std::vector<float> out(in.size());
            const Clock::time_point origin = Clock::now() + 20 * period;
            for (int n = 0; n < kStarvedBlocks; ++n) {
                Block& b = blocks[n];
                b.due = origin + n * period;
                std::this_thread::sleep_until(b.due);
                b.asked = Clock::now();
                lock_block_side(outer);
                b.entered = Clock::now();
                if (room.process(in.data(), out.data()) != kCallbackOk)
                    ++bad_blocks;
                unlock_block_side(outer);
                b.end = Clock::now();
            }
        });
        audio.join();
        stop.store(true);
        control.join();
        busy.join();

        LockCase summary;
        summary.name = std::string("starved/") + lock_name;
        summary.blocks = blocks.size();
        summary.late = 0;
        summary.stalled = 0;
        std::vector<double> from_due, lock_waits;
        for (const Block& b : blocks) {
            summary.stalled += b.end - b.asked > period;
            summary.late += b.end - b.due > period;
            from_due.push_back(microseconds(b.end - b.due));
            lock_waits.push_back(microseconds(b.entered - b.asked));
        }
        summary.block = summarize(from_due);
        summary.calls = summarize(calls);
        summary.long_calls = std::count_if(calls.begin(), calls.end(),
                                           [&](double us) { return us > microseconds(period); });
        const Summary waits = summarize(lock_waits);
        g_lock_cases.push_back(summary);
        std::printf(
            "\nstarved control thread, %s (library %s; B=%u at %u Hz, period %.0f us; audio "
            "thread on processor %d; control thread at nice 19 with a busy thread on "
            "processor %d)\n",
            lock_name, lib.path.c_str(), kBlock, kRate, microseconds(period), audio_cpu,
            control_cpu);
        std::printf(
            "audio blocks: %zu, late %ld (of them %ld took over a period themselves, the rest "
            "were due during such a block); due to end (us) median %.1f p99 %.1f max %.1f; "
            "outer lock wait (us) p99 %.1f max %.1f; bad process answers %d\n",
            summary.blocks, summary.late, summary.stalled, summary.block.median, summary.block.p99,
            summary.block.max, waits.p99, waits.max, bad_blocks);
        std::printf(
            "control calls: %zu, %ld took over a period; duration (us) median %.1f p99 "
            "%.1f max %.1f\n",
            summary.calls.count, summary.long_calls, summary.calls.median, summary.calls.p99,
            summary.calls.max);
        std::fflush(stdout);
        state.counters["late_blocks"] = double(summary.late);
        state.counters["call_p99_us"] = summary.calls.p99;
        state.counters["call_max_us"] = summary.calls.max;
    }
    session->remove_source(tag, kStarvedId);
}

// The lock scenarios side by side, and each lock's figures over the plain mutex's.
void print_lock_cases()
{
    if (g_lock_cases.empty())
        return;
    std::printf(
        "\nlock scenarios (same run; us). late: blocks that ended over a period after they "
        "were due; stalled: blocks that took over a period themselves; overtaken: calls "
        "during which whole blocks of their source ran, and the most in one call; long: calls "
        "that took over a period\n"
        "%-26s %6s %5s %7s %10s %6s %5s %9s %9s %10s %10s\n",
        "case", "blocks", "late", "stalled", "overtaken", "calls", "long", "call_p50", "call_p99",
        "call_max", "block_max");
    auto count = [](long n) { return n >= 0 ? std::to_string(n) : std::string("-"); };
    for (const LockCase& c : g_lock_cases) {
        const std::string overtaken =
            c.overtaken >= 0 ? std::to_string(c.overtaken) + ", " + std::to_string(c.most) : "-";
        std::printf("%-26s %6zu %5s %7s %10s %6zu %5s %9.1f %9.1f %10.1f %10.1f\n", c.name.c_str(),
                    c.blocks, count(c.late).c_str(), count(c.stalled).c_str(), overtaken.c_str(),
                    c.calls.count, count(c.long_calls).c_str(), c.calls.median, c.calls.p99,
                    c.calls.max, c.block.max);
    }
    // Each case's call durations over the mutex case of the same scenario.
    auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
    for (const LockCase& c : g_lock_cases) {
        const std::string mutex_case = c.name.substr(0, c.name.find('/')) + "/mutex";
        if (c.name == mutex_case)
            continue;
        for (const LockCase& m : g_lock_cases)
            if (m.name == mutex_case)
                std::printf("%-26s / mutex: call p50 %.3f  p99 %.3f  max %.3f\n", c.name.c_str(),
                            ratio(c.calls.median, m.calls.median), ratio(c.calls.p99, m.calls.p99),
                            ratio(c.calls.max, m.calls.max));
    }
    std::fflush(stdout);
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
    // The lock scenarios: the library's own lock, then the same blocks and calls under an
    // outer plain mutex and an outer block lock.
    auto once = [](benchmark::internal::Benchmark* b) {
        b->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
    };
    once(benchmark::RegisterBenchmark("BM_ControlCallWaits/library",
                                      BM_ControlCallWaits<LibraryLockOnly>, "library"));
    once(benchmark::RegisterBenchmark("BM_ControlCallWaits/mutex", BM_ControlCallWaits<std::mutex>,
                                      "mutex"));
    once(benchmark::RegisterBenchmark("BM_ControlCallWaits/block_lock",
                                      BM_ControlCallWaits<BlockLock>, "block_lock"));
    once(benchmark::RegisterBenchmark("BM_StarvedControlCalls/library/current",
                                      BM_StarvedControlCalls<LibraryLockOnly>, g_current.get(),
                                      "library/current"));
    if (g_baseline)
        once(benchmark::RegisterBenchmark("BM_StarvedControlCalls/library/baseline",
                                          BM_StarvedControlCalls<LibraryLockOnly>, g_baseline.get(),
                                          "library/baseline"));
    once(benchmark::RegisterBenchmark("BM_StarvedControlCalls/mutex",
                                      BM_StarvedControlCalls<std::mutex>, g_current.get(),
                                      "mutex"));
    once(benchmark::RegisterBenchmark("BM_StarvedControlCalls/block_lock",
                                      BM_StarvedControlCalls<BlockLock>, g_current.get(),
                                      "block_lock"));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const bool comparable = same_blocks_rendered(*g_current, g_baseline.get());
    if (comparable) {
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        print_lock_cases();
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
