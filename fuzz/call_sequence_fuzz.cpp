// Sequences of the exported calls and of the Unity effect's callbacks, as a
// host or a game makes them, in good and bad orders: set-up, personalization
// from a file or a memory image, start, the listener's and the sources'
// caller blocks, sources with odd tags and settings, blocks, pose, volume,
// occluder, reset, destruction, shutdown, and effect instances bound to
// sources through the float IDs. The byte format is in call_sequence_ops.h.
//
// The target keeps the caller's side of every documented contract: caller
// blocks of the queried size live until their source is destroyed or the
// engine shut down, the memory image until the start has returned (it is kept
// to the next shutdown but poisoned outside the calls that may read it), the
// only source pointers bound are those _vm3dGetSoundSourcePtr gave, and every
// call is made on this one thread.
//
// Checked: the answers the interface documents (no controller, unknown tag,
// tag in use, parameter indexes, silence and pass-through of the process
// callback), a converted block of a wrong count or an unknown tag left as it
// was, rendered blocks finite whenever every value that reached the source
// was finite and moderate; the stored failure as the answers tell it (a
// refused count stored, a success never clearing a failure, a fast source's
// reset refused, out of range exactly when that is stored) and the silent
// block after a reset that stored nothing; the source pointers of the tag
// pool matching the calls made, the plugin's bindings to sources matching
// the sources alive, spectrum cache references never above the fast sources;
// the sources each call destroys (seen through the destruction hook): only
// those it names, and after every shutdown every source the sequence
// created, with no spectrum cache and no binding to a source left.
// Each input ends with a shutdown, then releases its instances, bindings and
// blocks, so that inputs stay independent.
//
// Cost per input stays small: tiny data sets written once per process (HRIRs
// of 32 samples, or of 256 for half of the inputs), block lengths 128 to
// 256, reflection orders up to 6 (the host's highest only with plain
// values), responses cut to a quarter of a second, logging on only now and
// then.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/call_sequence_ops.h"
#include "fuzz/costly_share.h"
#include "fuzz/fuzz_input.h"
#include "host/lu_source.h"
#include "plugin/unity/effect_definition.h"
#include "plugin/unity/effect_records.h"
#include "plugin/unity/source_ptr_map.h"
#include "tools/hrtf_writer.h"
#include "tools/synthetic_hrtf.h"
#include "vellamore3d/vellamore3d.h"

#if defined(__SANITIZE_ADDRESS__)
#define VM3D_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VM3D_FUZZ_ASAN 1
#endif
#endif
#ifdef VM3D_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#define VM3D_FUZZ_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VM3D_FUZZ_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VM3D_FUZZ_POISON(p, n) ((void)(p), (void)(n))
#define VM3D_FUZZ_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

using namespace vm3d_fuzz::call_sequence;
using vm3d_fuzz::FuzzInput;

// The HRIR lengths of the data sets: shorter than a block, and for the
// inputs of the long-HRIR share (see call_sequence_ops.h) two blocks of 128
// samples, one of 256 and no whole number of 192.
constexpr int32_t kShortHrirs = 32;
constexpr int32_t kLongHrirs = 256;
// Seconds of a room response beyond this cost time and reach no other code;
// far larger values (refused as too long) are passed on.
constexpr double kLongestSeconds = 0.25;
constexpr double kRefusedSeconds = 1e12;
// A caller block above this is not made (null is passed instead).
constexpr uint32_t kLargestBlock = 64u << 20;
// Finite magnitudes from here on may overflow in the arithmetic itself.
constexpr double kModerate = 1e9;
constexpr float kSentinel = 0.25f;

// ---------------------------------------------------------------------------
// Data files, written once per process.

// The data files and memory images of one HRIR length, all under the same
// names.
struct DataSets {
    std::string folder;  // with its trailing '/'
    std::vector<uint8_t> image48;
    std::vector<uint8_t> image_room;
    std::vector<uint8_t> image_cut;
};

struct DataFiles {
    std::string log_path;
    DataSets sets[2];  // short HRIRs, long HRIRs
};

// Whether the current input takes the long HRIRs.
bool g_long_hrirs = false;

// 26 directions every 45 degrees. Loading costs time in proportion to the
// direction grid (129600 bytes per candidate of a cell): most sets have one
// candidate, which fast sources render with; the room renderer finds HRIRs
// only with three candidates closer than a chord of 1.0 (with fewer it
// renders silence and reports RH02), which the room set has.
vm3d_tools::HrtfBlockData tiny_set(int rate, int32_t length, int32_t candidates = 1)
{
    vm3d_tools::SyntheticHrtfOptions o;
    o.sample_rate = rate;
    o.hrir_length = length;
    o.azimuth_step = 45.0;
    o.elevation_step = 45.0;
    const vm3d_tools::SyntheticHrtf s = vm3d_tools::synthetic_hrtf(o);
    return vm3d_tools::quantize_hrirs(s.elevations, s.azimuths, s.left, s.right, s.sample_rate,
                                      candidates);
}

void remove_folder(const std::string& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

constexpr char kFolderPrefix[] = "vm3d-call-sequence-";

// The folders of earlier processes that ended without removing theirs (a
// crash, a kill): each is named after its process, removed once that is gone.
void remove_stale_folders(const std::filesystem::path& tmp)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(tmp, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kFolderPrefix, 0) != 0)
            continue;
        const long pid = std::strtol(name.c_str() + sizeof(kFolderPrefix) - 1, nullptr, 10);
        if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            remove_folder(entry.path().string());
    }
}

DataFiles* make_data_files()
{
    DataFiles* f = new DataFiles;
    const char* tmp_variable = std::getenv("TMPDIR");
    const std::filesystem::path tmp = tmp_variable && *tmp_variable ? tmp_variable : "/tmp";
    remove_stale_folders(tmp);
    const std::filesystem::path folder = tmp / (kFolderPrefix + std::to_string(getpid()));
    remove_folder(folder.string());
    f->log_path = folder.string() + "/vm3d.log";
    // The short HRIRs' files in the folder itself, the long ones' below it.
    const std::filesystem::path folders[2] = {folder, folder / "long-hrirs"};
    const int32_t lengths[2] = {kShortHrirs, kLongHrirs};
    // Stored blocks load without bzip2: the common sets load fast.
    vm3d_tools::EntryOptions stored;
    stored.packing = vm3d_tools::Packing::kStored;
    bool ok = true;
    for (int k = 0; k < 2; ++k) {
        DataSets& d = f->sets[k];
        const int32_t l = lengths[k];
        std::error_code error;
        VM3D_FUZZ_CHECK(std::filesystem::create_directories(folders[k], error));
        d.folder = folders[k].string() + "/";
        d.image48 = vm3d_tools::write_hrtf_image({tiny_set(48000, l)}, stored);
        d.image_room = vm3d_tools::write_hrtf_image({tiny_set(48000, l, 3)}, stored);
        d.image_cut.assign(d.image48.begin(), d.image48.begin() + d.image48.size() / 2);
        ok &= vm3d_tools::save_bytes(d.folder + "set48.hrtf", d.image48);
        ok &= vm3d_tools::save_bytes(d.folder + "room48.hrtf", d.image_room);
        ok &= vm3d_tools::save_bytes(
            d.folder + "two-rates.hrtf",
            vm3d_tools::write_hrtf_image({tiny_set(48000, l), tiny_set(44100, l)}));
        ok &= vm3d_tools::save_bytes(d.folder + "set44.hrtf",
                                     vm3d_tools::write_hrtf_image({tiny_set(44100, l)}, stored));
        ok &= vm3d_tools::save_bytes(d.folder + "cut.hrtf", d.image_cut);
        ok &= vm3d_tools::save_bytes(d.folder + "empty.hrtf", {});
    }
    VM3D_FUZZ_CHECK(ok);
    static std::string folder_to_remove = folder.string();
    std::atexit([] { remove_folder(folder_to_remove); });
    return f;
}

const DataSets& input_sets(const DataFiles& f)
{
    return f.sets[g_long_hrirs ? 1 : 0];
}

// The fast sources' distance gain takes its base level from the first fast
// source posed in the process and keeps it: taken here once, from the
// default volume, so that no input depends on the ones before it.
void take_base_volume(const DataFiles& f)
{
    _vm3dSetup(0.0875, 0.01, 0.2, 1.0, VM3D_ENGINE_GENERIC, 256, 0, 48000, f.sets[0].folder.c_str(),
               "set48.hrtf", "", "");
    VM3D_FUZZ_CHECK(_vm3dStart3DSoundEngine() == VM3D_RESULT_SUCCESS);
    _vm3dSetSoundSource("base", 6, 3, 8, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0, 0.5, 50, 0.05, 1, 1, 0);
    _vm3dUpdateSourcePosition("base", 0, 0, 0, 1, 0, 2, 0, 0, 0, 1, 0, 0, 0);
    _vm3dShutdown3DSoundEngine();
    VM3D_FUZZ_CHECK(luSource::BaseVolumeTaken() && luSource::BaseVolume() == 2.0f);
}

// Every source destruction the library begins, in order, until the target
// takes them after the call: a destruction hook chained before the plugin's
// (which drops the source's bindings).
std::vector<luSource*> g_destroyed;
void (*g_plugin_on_destroy)(luSource*) = nullptr;

void note_destruction(luSource* source)
{
    g_destroyed.push_back(source);
    if (g_plugin_on_destroy)
        g_plugin_on_destroy(source);
}

const DataFiles& data_files()
{
    static const DataFiles* files = [] {
        DataFiles* f = make_data_files();
        take_base_volume(*f);
        g_plugin_on_destroy = luSource::_on_destroy;
        luSource::_on_destroy = note_destruction;
        return f;
    }();
    return *files;
}

// ---------------------------------------------------------------------------
// Tracing (VM3D_FUZZ_TRACE=1 in the environment): one line per call.

bool tracing()
{
    static const bool on = [] {
        const char* v = std::getenv("VM3D_FUZZ_TRACE");
        return v && *v && *v != '0';
    }();
    return on;
}

__attribute__((format(printf, 1, 2))) void trace(const char* format, ...)
{
    if (!tracing())
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// ---------------------------------------------------------------------------
// Arguments.

const char* tag_text(uint32_t index)
{
    static const std::string long_tag(300, 'x');
    switch (index) {
    case kTagA:
        return "a";
    case kTagB:
        return "b";
    case kTagButterfly:
        return "butterfly3";
    case kTagEmpty:
        return "";
    case kTagNull:
        return nullptr;
    case kTagButterflyShort:
        return "butterfly";
    case kTagButterflyLong:
        return "butterfly33";
    case kTagButterflyUpper:
        return "Butterfly3";
    case kTagATrailingBlank:
        return "a ";
    default:
        return long_tag.c_str();
    }
}

// The key a tag has in the controller: a null tag counts as empty.
std::string key_of(const char* tag)
{
    return tag ? tag : "";
}

// The data folder of the input's HRIR length.
const char* folder_text(uint32_t index)
{
    static const std::string without_slash[2] = {
        data_files().sets[0].folder.substr(0, data_files().sets[0].folder.size() - 1),
        data_files().sets[1].folder.substr(0, data_files().sets[1].folder.size() - 1)};
    switch (index) {
    case kDataFolder:
        return input_sets(data_files()).folder.c_str();
    case kFolderWithoutSlash:
        return without_slash[g_long_hrirs ? 1 : 0].c_str();
    case kEmptyFolder:
        return "";
    case kNullFolder:
        return nullptr;
    default:
        return "/nonexistent-vm3d-folder/";
    }
}

// Logging on for one byte value in 16, into the temp folder; otherwise off
// with one of the paths a host may give.
struct LogChoice {
    uint32_t enabled;
    const char* path;
};
LogChoice log_choice(uint8_t byte)
{
    if (byte % 16 == 1)
        return {1, data_files().log_path.c_str()};
    const char* paths[] = {data_files().log_path.c_str(), "", nullptr};
    return {0, paths[(byte / 16) % 3]};
}

// Fuzzed doubles, noting whether all were plain (near their plain values) and
// whether any lies where overflow to infinity or NaN is the arithmetic's own
// answer (not finite, or 1e9 and beyond).
struct Values {
    FuzzInput& in;
    bool plain = true;
    bool extreme = false;

    double any(double plain_value)
    {
        const double v = in.plain_or_any(plain_value);
        if (!std::isfinite(v) || std::fabs(v) >= kModerate)
            extreme = true;
        const double ratio = plain_value != 0.0 ? v / plain_value : (v == 0.0 ? 1.0 : 0.0);
        if (!(ratio >= 0.75 && ratio <= 1.25))
            plain = false;
        return v;
    }
    // A response length in seconds: moderate lengths are cut to
    // kLongestSeconds, lengths refused as too long are kept.
    double seconds(double plain_value)
    {
        const double v = any(plain_value);
        return v > kLongestSeconds && v < kRefusedSeconds ? kLongestSeconds : v;
    }
};

template <typename T, size_t N>
T pick(FuzzInput& in, const T (&table)[N])
{
    return table[in.choice(uint32_t(N))];
}

// Noise in [-1, 1], the same for every block.
const std::vector<float>& noise()
{
    static const std::vector<float> n = [] {
        std::vector<float> v(4096);
        uint32_t state = 12345;
        for (float& s : v) {
            state = state * 1664525u + 1013904223u;
            s = float(int32_t(state >> 8) - (1 << 23)) / float(1 << 23);
        }
        return v;
    }();
    return n;
}

// Fills a block; true when every sample is finite and moderate.
bool fill_signal(std::vector<float>& block, Signal signal)
{
    const std::vector<float>& n = noise();
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = signal == kSilence ? 0.0f : signal == kHuge ? 1e30f : n[i % n.size()];
    if (block.empty())
        return true;
    if (signal == kWithNaN)
        block[block.size() / 3] = std::nanf("");
    if (signal == kWithInfinity)
        block[block.size() / 2] = -INFINITY;
    return signal != kWithNaN && signal != kWithInfinity && signal != kHuge;
}

bool all_finite(const float* x, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(x[i]))
            return false;
    return true;
}

bool all_zero(const float* x, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (x[i] != 0.0f)
            return false;
    return true;
}

// The largest magnitude, for the trace.
double peak(const std::vector<float>& x)
{
    double p = 0.0;
    for (float s : x)
        p = std::fabs(s) > p || std::isnan(s) ? std::fabs(s) : p;
    return p;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// ---------------------------------------------------------------------------
// What the calls made so far imply.

// What the source's latest stored failure is known to be, as the host code
// that reports it (VM3D_RESULT_SUCCESS: none stored), or one of these.
constexpr int32_t kAnswerUnknown = -1;
constexpr int32_t kSomeFailure = -2;  // a failure is stored, which one is not known

struct SourceModel {
    uint32_t block_length;
    bool fast;
    bool extreme;  // a value that reached it was not finite or not moderate
    int32_t stored;
};

struct Instance {
    EffectState* state = nullptr;
    SpatializerData spatial;
    float values[kParamCount];
};

struct Model {
    bool controller = false;
    bool listener = false;
    bool running = false;
    uint32_t block_length = 0;  // the current controller's
    bool extreme = false;       // in the set-up or personalization values
    bool plain = true;
    std::map<std::string, luSource*> tags;  // the current controller's sources
    std::map<luSource*, SourceModel> live;  // every source not destroyed
    std::set<luSource*> to_destroy;         // what the current call must destroy
    // A room-mode source without a stored failure that the previous call
    // reset (its next block is silence when the reset succeeded), and the one
    // the current call reset.
    luSource* reset_before = nullptr;
    luSource* reset_now = nullptr;
    std::map<float, luSource*> bindings;  // as the plugin's map keys them
    std::multimap<luSource*, void*> source_blocks;
    std::vector<void*> listener_blocks;
    std::vector<std::pair<uint8_t*, size_t>> images;
    Instance instances[kInstanceSlots];
};

Model g_model;

luSource* source_of(const Model& m, const char* tag)
{
    auto found = m.tags.find(key_of(tag));
    return found == m.tags.end() ? nullptr : found->second;
}

uint32_t block_of(const Model& m, luSource* source)
{
    if (source)
        return m.live.at(source).block_length;
    return m.block_length ? m.block_length : 256;
}

bool source_extreme(const Model& m, luSource* source)
{
    return m.extreme || m.live.at(source).extreme;
}

bool is_failure(int32_t stored)
{
    return stored != VM3D_RESULT_SUCCESS && stored != kAnswerUnknown;
}

// A call that may store a failure in the source: a failure stays one (a
// success never clears it), nothing stored becomes unknown.
void may_store(Model& m, luSource* source)
{
    if (!source)
        return;
    int32_t& stored = m.live.at(source).stored;
    stored = is_failure(stored) ? kSomeFailure : kAnswerUnknown;
}

// A source destroyed: its bindings go (the plugin's destruction hook), then
// its caller blocks.
void forget_source(Model& m, luSource* source)
{
    for (auto b = m.bindings.begin(); b != m.bindings.end();)
        b = b->second == source ? m.bindings.erase(b) : std::next(b);
    auto blocks = m.source_blocks.equal_range(source);
    for (auto b = blocks.first; b != blocks.second; ++b)
        std::free(b->second);
    m.source_blocks.erase(blocks.first, blocks.second);
    m.live.erase(source);
}

// The sources the call destroyed are exactly those it had to: the one a
// destruction names, or at a shutdown every source alive (a replaced
// controller's sources, out of reach of the tags, live until then).
void take_destructions(Model& m)
{
    for (luSource* source : g_destroyed) {
        VM3D_FUZZ_CHECK(m.to_destroy.count(source) == 1);
        m.to_destroy.erase(source);
        for (auto t = m.tags.begin(); t != m.tags.end(); ++t) {
            if (t->second == source) {
                m.tags.erase(t);
                break;
            }
        }
        forget_source(m, source);
    }
    g_destroyed.clear();
    VM3D_FUZZ_CHECK(m.to_destroy.empty());
}

void set_images_readable(Model& m, bool readable)
{
    for (auto& image : m.images) {
        if (readable)
            VM3D_FUZZ_UNPOISON(image.first, image.second);
        else
            VM3D_FUZZ_POISON(image.first, image.second);
    }
}

size_t bindings_to_sources(const Model& m)
{
    size_t count = 0;
    for (const auto& b : m.bindings)
        count += b.second != nullptr ? 1 : 0;
    return count;
}

// The pointers of the whole tag pool match the sources the calls made, and
// the plugin holds as many bindings to sources as the calls left.
void check_sources(const Model& m)
{
    for (uint32_t t = 0; t < kTagCount; ++t) {
        const char* tag = tag_text(t);
        VM3D_FUZZ_CHECK(_vm3dGetSoundSourcePtr(tag) == source_of(m, tag));
    }
    VM3D_FUZZ_CHECK(GetSourcePtrMap().CountSourceBindings() == bindings_to_sources(m));
    // A spectrum cache exists only while a fast source holds a reference on
    // it, one reference per fast source at most.
    int32_t fast_sources = 0;
    for (const auto& entry : m.live)
        fast_sources += entry.second.fast ? 1 : 0;
    int32_t references = 0;
    for (const auto& entry : luSource::_shared_hashes) {
        VM3D_FUZZ_CHECK(entry.second.refs > 0);
        references += entry.second.refs;
    }
    VM3D_FUZZ_CHECK(references <= fast_sources);
}

// Shutdown and what must be left after it: every source the sequence
// created destroyed, those of replaced controllers too, and with them every
// spectrum cache and every binding to a source.
void shutdown(Model& m)
{
    for (const auto& entry : m.live)
        m.to_destroy.insert(entry.first);
    _vm3dShutdown3DSoundEngine();
    take_destructions(m);
    VM3D_FUZZ_CHECK(luSource::_shared_hashes.empty());
    VM3D_FUZZ_CHECK(GetSourcePtrMap().CountSourceBindings() == 0);
    VM3D_FUZZ_CHECK(_vm3dIs3DSoundEngineRunning() == VM3D_RESULT_ENGINE_NOT_RUNNING);
    m.tags.clear();
    m.reset_before = m.reset_now = nullptr;
    for (void* block : m.listener_blocks)
        std::free(block);
    m.listener_blocks.clear();
    set_images_readable(m, true);
    for (auto& image : m.images)
        std::free(image.first);
    m.images.clear();
    m.controller = m.listener = m.running = false;
    m.block_length = 0;
    m.extreme = false;
    m.plain = true;
}

// ---------------------------------------------------------------------------
// Set-up, personalization, start.

void new_controller(Model& m, uint32_t block_length)
{
    m.controller = true;
    m.listener = false;
    m.block_length = block_length;
    // The sources of a replaced controller live on until the shutdown, out
    // of reach of the tags.
    m.tags.clear();
}

void op_setup(FuzzInput& in, Model& m)
{
    Values v{in};
    const double head = v.any(0.0875), neck = v.any(0.01), torso = v.any(0.2);
    const double scale = v.any(1.0);
    const uint32_t type = pick(in, kEngineTypes);
    const uint32_t block = pick(in, kBlockLengths);
    const LogChoice log = log_choice(in.byte());
    const uint32_t rate = pick(in, kSampleRates);
    const char* folder = folder_text(in.choice(kFolderCount));
    const char* file = pick(in, kFileNames);
    trace("Setup(type %u, block %u, rate %u, log %u, file %s)", type, block, rate, log.enabled,
          file ? file : "null");
    _vm3dSetup(head, neck, torso, scale, type, block, log.enabled, rate, folder, file, "",
               log.path);
    // An existing controller stays; only its personalization is set again.
    if (!m.controller)
        new_controller(m, block);
    m.extreme |= v.extreme;
    m.plain &= v.plain;
}

void op_init(FuzzInput& in, Model& m)
{
    const char* folder = folder_text(in.choice(kFolderCount));
    const uint32_t type = pick(in, kEngineTypes);
    const char* reserved = in.flag() ? nullptr : "reserved";
    const uint32_t block = pick(in, kBlockLengths);
    const uint32_t rate = pick(in, kSampleRates);
    const LogChoice log = log_choice(in.byte());
    Values v{in};
    const double scale = v.any(1.0);
    trace("Init(type %u, block %u, rate %u, log %u)", type, block, rate, log.enabled);
    _vm3dInit3DSoundEngine(folder, type, reserved, block, rate, log.enabled, log.path, scale);
    new_controller(m, block);
    m.extreme |= v.extreme;
    m.plain &= v.plain;
}

void op_personalize_file(FuzzInput& in, Model& m)
{
    const char* file = pick(in, kFileNames);
    Values v{in};
    const double head = v.any(0.0875), torso = v.any(0.2), neck = v.any(0.01);
    trace("SetPersonalization(%s)", file ? file : "null");
    _vm3dSetPersonalization(file, head, torso, neck);
    if (m.controller) {
        m.extreme |= v.extreme;
        m.plain &= v.plain;
    }
}

void op_personalize_memory(FuzzInput& in, Model& m)
{
    const DataSets& f = input_sets(data_files());
    const uint32_t image = in.choice(kImageCount);
    const uint32_t size_kind = in.choice(kImageSizeCount);
    Values v{in};
    const double head = v.any(0.0875), torso = v.any(0.2), neck = v.any(0.01);
    const std::vector<uint8_t>* source = image == kImage48     ? &f.image48
                                         : image == kImageRoom ? &f.image_room
                                         : image == kImageCut  ? &f.image_cut
                                                               : nullptr;
    const size_t whole = source ? source->size() : f.image48.size();
    const size_t sizes[kImageSizeCount] = {whole, whole - 1, 64, 63, 0, whole / 2};
    const size_t size = sizes[size_kind];
    // A block of exactly the size given, so that a read past it is seen.
    uint8_t* block = nullptr;
    if (source) {
        block = static_cast<uint8_t*>(std::malloc(size ? size : 1));
        std::memcpy(block, source->data(), size);
    }
    trace("SetPersonalization_WwiseAndroid(image %u, %zu bytes)", image, size);
    _vm3dSetPersonalization_WwiseAndroid(block, uint32_t(size), head, torso, neck);
    if (block) {
        m.images.emplace_back(block, size);
        VM3D_FUZZ_POISON(block, size);
    }
    if (m.controller) {
        m.extreme |= v.extreme;
        m.plain &= v.plain;
    }
}

void op_start(Model& m)
{
    // Any image given may be read until the start returns; a second start
    // reads the one the controller holds again.
    set_images_readable(m, true);
    const int rc = _vm3dStart3DSoundEngine();
    set_images_readable(m, false);
    trace("Start3DSoundEngine -> %d", rc);
    if (!m.controller) {
        VM3D_FUZZ_CHECK(rc == VM3D_RESULT_NO_OBJECT);
        return;
    }
    m.listener = true;
    m.running = true;
}

void op_query_listener(Model& m)
{
    const uint32_t size = _vm3dQueryListenerAvailMem();
    trace("QueryListenerAvailMem -> %u", size);
    if (!m.listener)
        VM3D_FUZZ_CHECK(size == 0);
}

// A caller block of `size` bytes (not all zero), or null when there is no
// size or it is too large to be worth making.
void* caller_block(uint32_t size)
{
    if (size == 0 || size > kLargestBlock)
        return nullptr;
    void* block = std::malloc(size);
    std::memset(block, 0xa5, size);
    return block;
}

void op_start_listener(FuzzInput& in, Model& m)
{
    void* block = in.flag() ? caller_block(_vm3dQueryListenerAvailMem()) : nullptr;
    const int rc = _vm3dStartListener(block);
    trace("StartListener(%s) -> %d", block ? "block" : "null", rc);
    if (!m.listener)
        VM3D_FUZZ_CHECK(rc == VM3D_RESULT_NO_OBJECT);
    // Kept untouched until after the shutdown.
    if (block)
        m.listener_blocks.push_back(block);
}

void op_is_running(Model& m)
{
    const int rc = _vm3dIs3DSoundEngineRunning();
    VM3D_FUZZ_CHECK(rc ==
                    (m.running ? VM3D_RESULT_ENGINE_RUNNING : VM3D_RESULT_ENGINE_NOT_RUNNING));
}

// ---------------------------------------------------------------------------
// Sources.

int32_t order_of(FuzzInput& in, bool plain)
{
    const int32_t order = pick(in, kOrders);
    // The host's highest order costs time only with tiny rooms or scales:
    // taken with plain values alone.
    return order > 6 && !plain ? 6 : order;
}

void op_set_source(FuzzInput& in, Model& m)
{
    const char* tag = tag_text(in.choice(kTagCount));
    Values v{in};
    const double rx = v.any(6.0), ry = v.any(3.0), rz = v.any(8.0);
    const double w1 = v.any(0.5), w2 = v.any(0.6), w3 = v.any(0.7), w4 = v.any(0.8),
                 w5 = v.any(0.55), w6 = v.any(0.65);
    const double ignored = in.plain_or_any(123.0);  // never read
    const double min_distance = v.any(0.5), max_distance = v.any(50.0);
    const double seconds = v.seconds(0.05);
    const int32_t order = order_of(in, v.plain && m.plain);
    const uint8_t fast = in.byte();
    const uint8_t overlap = in.byte();
    const int rc = _vm3dSetSoundSource(tag, rx, ry, rz, w1, w2, w3, w4, w5, w6, ignored,
                                       min_distance, max_distance, seconds, order, fast, overlap);
    trace("SetSoundSource(%s, fast %u, overlap %u, order %d) -> %d", key_of(tag).c_str(), fast,
          overlap, order, rc);
    if (!m.listener) {
        VM3D_FUZZ_CHECK(rc == VM3D_RESULT_NO_OBJECT);
        return;
    }
    if (source_of(m, tag)) {
        VM3D_FUZZ_CHECK(rc == VM3D_RESULT_TAG_EXISTS);
        return;
    }
    // The tag is taken whatever the creation answered.
    luSource* source = static_cast<luSource*>(_vm3dGetSoundSourcePtr(tag));
    VM3D_FUZZ_CHECK(source != nullptr && m.live.count(source) == 0);
    m.tags[key_of(tag)] = source;
    // Its answer is the source's outcome: what it stored.
    m.live[source] = SourceModel{m.block_length, fast != 0, v.extreme, rc};
}

void op_query_source(FuzzInput& in, Model& m)
{
    const char* tag = tag_text(in.choice(kTagCount));
    const uint32_t size = _vm3dQuerySourceAvailMem(tag);
    trace("QuerySourceAvailMem(%s) -> %u", key_of(tag).c_str(), size);
    luSource* source = source_of(m, tag);
    if (!source)
        VM3D_FUZZ_CHECK(size == 0);
    else if (size == 0)
        may_store(m, source);
}

void op_start_source(FuzzInput& in, Model& m)
{
    const char* tag = tag_text(in.choice(kTagCount));
    void* block = in.flag() ? caller_block(_vm3dQuerySourceAvailMem(tag)) : nullptr;
    luSource* source = source_of(m, tag);
    const int rc = _vm3dStartSource(tag, block);
    trace("StartSource(%s, %s) -> %d", key_of(tag).c_str(), block ? "block" : "null", rc);
    if (!m.controller)
        VM3D_FUZZ_CHECK(rc == VM3D_RESULT_SUCCESS);
    else if (!source)
        VM3D_FUZZ_CHECK(rc == VM3D_RESULT_NO_OBJECT);
    else
        m.live.at(source).stored = rc;
    // Kept until the source is destroyed, used or not.
    if (block) {
        VM3D_FUZZ_CHECK(source != nullptr);
        m.source_blocks.emplace(source, block);
    }
}

void mark_extreme(Model& m, luSource* source, bool extreme)
{
    if (source && extreme)
        m.live.at(source).extreme = true;
}

void op_convert(FuzzInput& in, Model& m)
{
    const char* tag = tag_text(in.choice(kTagCount));
    const ConvertCount kind = pick(in, kConvertCounts);
    const Signal signal = pick(in, kSignals);
    const bool null_buffer = in.byte() == 1;
    luSource* source = source_of(m, tag);
    const int64_t right = 2 * int64_t(block_of(m, source));
    const int64_t counts[] = {right, right - 2, right + 2,        0,
                              1,     right / 2, int64_t(1) << 31, 0xFFFFFFFF};
    const uint32_t count = uint32_t(counts[kind]);
    // The buffer holds `count` floats, but never more than a few blocks: a
    // count that large is refused before the buffer is read.
    std::vector<float> buffer(count <= 8192 && count > right ? count
                                                             : size_t(right > 0 ? right : 1));
    const bool moderate = fill_signal(buffer, signal);
    const std::vector<float> before = buffer;
    const int rc = _vm3dConvertSoundTo3D(tag, null_buffer ? nullptr : buffer.data(), count);
    trace("ConvertSoundTo3D(%s, %u floats%s) -> %d, %s, peak %g", key_of(tag).c_str(), count,
          null_buffer ? ", null" : "", rc, same_bits(buffer, before) ? "unchanged" : "changed",
          peak(buffer));
    if (!m.controller) {
        VM3D_FUZZ_CHECK(rc == VM3D_RESULT_SUCCESS && same_bits(buffer, before));
    } else if (!source) {
        VM3D_FUZZ_CHECK(rc == VM3D_RESULT_NO_OBJECT && same_bits(buffer, before));
    } else if (null_buffer) {
        VM3D_FUZZ_CHECK(rc == VM3D_RESULT_NO_OBJECT);
        may_store(m, source);
    } else {
        // The answer is the latest stored failure: a refused count is
        // stored, and a success never clears a failure stored before.
        int32_t& stored = m.live.at(source).stored;
        if (int64_t(count) != right || is_failure(stored))
            VM3D_FUZZ_CHECK(rc != VM3D_RESULT_SUCCESS);
        stored = rc;
        // What enters a source stays in its history for the blocks after.
        mark_extreme(m, source, !moderate);
        if (int64_t(count) != right) {
            VM3D_FUZZ_CHECK(same_bits(buffer, before));
        } else if (m.reset_before == source && rc == VM3D_RESULT_SUCCESS) {
            // The reset before stored nothing, so it succeeded: this block
            // is silence.
            VM3D_FUZZ_CHECK(all_zero(buffer.data(), buffer.size()));
        } else if (!source_extreme(m, source)) {
            VM3D_FUZZ_CHECK(all_finite(buffer.data(), buffer.size()));
        }
    }
}

void op_update_position(FuzzInput& in, Model& m)
{
    const char* tag = tag_text(in.choice(kTagCount));
    Values v{in};
    const double e1 = v.any(0), e2 = v.any(0), e3 = v.any(0);
    const double s1 = v.any(1.0), s2 = v.any(0.5), s3 = v.any(2.0);
    const double l1 = v.any(0), l2 = v.any(0), l3 = v.any(0);
    const double q1 = v.any(0.9), q2 = v.any(0.1), q3 = v.any(0.35), q4 = v.any(0.1);
    trace("UpdateSourcePosition(%s)", key_of(tag).c_str());
    _vm3dUpdateSourcePosition(tag, e1, e2, e3, s1, s2, s3, l1, l2, l3, q1, q2, q3, q4);
    mark_extreme(m, source_of(m, tag), v.extreme);
}

void op_update_orientation(FuzzInput& in, Model& m)
{
    const char* tag = tag_text(in.choice(kTagCount));
    Values v{in};
    const double q1 = v.any(0.9), q2 = v.any(0.1), q3 = v.any(0.35), q4 = v.any(0.1);
    const double e1 = v.any(0), e2 = v.any(0), e3 = v.any(0);
    trace("UpdateListenerOrientation(%s)", key_of(tag).c_str());
    _vm3dUpdateListenerOrientation(tag, q1, q2, q3, q4, e1, e2, e3);
    mark_extreme(m, source_of(m, tag), v.extreme);
}

void op_set_volume(FuzzInput& in, Model& m)
{
    const char* tag = tag_text(in.choice(kTagCount));
    Values v{in};
    const float volume = float(v.any(1.0));
    trace("SetVolume(%s, %g)", key_of(tag).c_str(), double(volume));
    _vm3dSetVolume(tag, volume);
    mark_extreme(m, source_of(m, tag), v.extreme);
}

void op_set_occluder(FuzzInput& in, Model& m)
{
    const char* tag = tag_text(in.choice(kTagCount));
    const int32_t count = pick(in, kOccluderCounts);
    const bool null_vertices = in.byte() == 1;
    Values v{in};
    // A regular polygon of radius 0.3 m, 1 m ahead of the listener.
    std::vector<float> vertices(3 * size_t(count > 0 ? count : 1), 0.0f);
    for (int32_t i = 0; i < count; ++i) {
        const double angle = 6.283185307179586 * i / count;
        vertices[3 * i] = float(v.any(0.3 * std::cos(angle)));
        vertices[3 * i + 1] = float(v.any(-1.0));
        vertices[3 * i + 2] = float(v.any(0.3 * std::sin(angle)));
    }
    trace("SetOccluder(%s, %d%s)", key_of(tag).c_str(), count, null_vertices ? ", null" : "");
    _vm3dSetOccluder(tag, null_vertices ? nullptr : vertices.data(), count);
    mark_extreme(m, source_of(m, tag), v.extreme);
    may_store(m, source_of(m, tag));
}

void op_reset(FuzzInput& in, Model& m)
{
    const char* tag = tag_text(in.choice(kTagCount));
    Values v{in};
    const double e1 = v.any(0), e2 = v.any(0), e3 = v.any(0);
    const double s1 = v.any(1.0), s2 = v.any(0.5), s3 = v.any(2.0);
    const double l1 = v.any(0), l2 = v.any(0), l3 = v.any(0);
    const double rx = v.any(6.0), ry = v.any(3.0), rz = v.any(8.0);
    const double w1 = v.any(0.5), w2 = v.any(0.6), w3 = v.any(0.7), w4 = v.any(0.8),
                 w5 = v.any(0.55), w6 = v.any(0.65);
    const double seconds = v.seconds(0.05);
    const uint32_t order = uint32_t(order_of(in, v.plain && m.plain));
    // Its answer is always success; the outcome shows in what it stores.
    const int rc = _vm3dResetSoundSource(tag, e1, e2, e3, s1, s2, s3, l1, l2, l3, rx, ry, rz, w1,
                                         w2, w3, w4, w5, w6, seconds, order);
    trace("ResetSoundSource(%s, order %u) -> %d", key_of(tag).c_str(), order, rc);
    luSource* source = source_of(m, tag);
    if (!source)
        return;
    mark_extreme(m, source, v.extreme);
    SourceModel& model = m.live.at(source);
    if (model.fast) {
        // Refused, and the refusal stored.
        model.stored = VM3D_RESULT_INVALID_PARAMETER;
        return;
    }
    if (model.stored == VM3D_RESULT_SUCCESS)
        m.reset_now = source;
    may_store(m, source);
}

// Out of range exactly when that is the failure stored; an unknown tag, or
// no controller, is in range.
void op_in_range(FuzzInput& in, Model& m)
{
    const char* tag = tag_text(in.choice(kTagCount));
    const int rc = _vm3dIsSourceInRange(tag);
    trace("IsSourceInRange(%s) -> %d", key_of(tag).c_str(), rc);
    luSource* source = source_of(m, tag);
    const int32_t stored = source ? m.live.at(source).stored : VM3D_RESULT_SUCCESS;
    if (stored == kAnswerUnknown || stored == kSomeFailure)
        return;
    VM3D_FUZZ_CHECK(rc == (stored == VM3D_RESULT_OUT_OF_RANGE ? VM3D_RESULT_OUT_OF_RANGE
                                                              : VM3D_RESULT_SUCCESS));
}

void op_destroy(FuzzInput& in, Model& m)
{
    const char* tag = tag_text(in.choice(kTagCount));
    const bool unbind_first = in.flag();
    luSource* source = source_of(m, tag);
    if (unbind_first && source) {
        for (auto b = m.bindings.begin(); b != m.bindings.end();) {
            if (b->second == source) {
                _vm3dNAP_DestroySoundSourcePtr(b->first);
                b = m.bindings.erase(b);
            } else {
                ++b;
            }
        }
    }
    trace("DestroySource(%s%s)", key_of(tag).c_str(), unbind_first ? ", unbound first" : "");
    _vm3dDestroySource(tag);
    if (source)
        m.to_destroy.insert(source);
}

void op_get_pointer(FuzzInput& in, Model& m)
{
    const char* tag = tag_text(in.choice(kTagCount));
    VM3D_FUZZ_CHECK(_vm3dGetSoundSourcePtr(tag) == source_of(m, tag));
}

// The version queries answer constants in every state (the unit tests check
// them): called between the others, their answers are not looked at.
void op_versions()
{
    trace("versions %d.%d, %d", _vm3dGetVersionMajor(), _vm3dGetVersionMinor(),
          _vm3dGetBuildDate());
}

// ---------------------------------------------------------------------------
// The Unity effect.

const EffectDefinition& definition()
{
    EffectDefinition** definitions = nullptr;
    VM3D_FUZZ_CHECK(UnityGetAudioEffectDefinitions(&definitions) == 1);
    VM3D_FUZZ_CHECK(definitions != nullptr && definitions[0] != nullptr);
    return *definitions[0];
}

void op_definitions(FuzzInput& in)
{
    if (in.byte() == 1) {
        VM3D_FUZZ_CHECK(UnityGetAudioEffectDefinitions(nullptr) == 1);
        return;
    }
    const EffectDefinition& d = definition();
    VM3D_FUZZ_CHECK(std::strcmp(d.name, "Vellamore3D Audio") == 0);
    VM3D_FUZZ_CHECK(d.structure_size == kEffectDefinitionSize && d.parameter_count == kParamCount);
    VM3D_FUZZ_CHECK(d.flags == kSpatializerFlag && d.parameter_definitions != nullptr);
    VM3D_FUZZ_CHECK(d.create && d.release && d.process && d.set_float_parameter &&
                    d.get_float_parameter && d.get_float_buffer);
}

void release_instance(Instance& instance)
{
    if (!instance.state)
        return;
    VM3D_FUZZ_CHECK(definition().release(instance.state) == kCallbackOk);
    VM3D_FUZZ_CHECK(instance.state->effect_data == nullptr);
    delete instance.state;
    instance.state = nullptr;
}

void op_create_instance(FuzzInput& in, Model& m)
{
    Instance& instance = m.instances[in.choice(kInstanceSlots)];
    const uint32_t size = pick(in, kStateSizes);
    const uint32_t api = pick(in, kApiVersions);
    const bool spatial = in.byte() != 1;
    release_instance(instance);
    // The whole record, whatever size it claims: a host of this interface
    // version hands over at least that much.
    instance.state = new EffectState;
    std::memset(instance.state, 0, sizeof(EffectState));
    instance.state->structure_size = size;
    instance.state->host_api_version = api;
    std::memset(&instance.spatial, 0, sizeof(instance.spatial));
    instance.state->spatializer_data = spatial ? &instance.spatial : nullptr;
    trace("create instance (size %u, api %#x%s)", size, api, spatial ? "" : ", no spatial data");
    VM3D_FUZZ_CHECK(definition().create(instance.state) == kCallbackOk);
    VM3D_FUZZ_CHECK(instance.state->effect_data != nullptr);
    for (float& value : instance.values)
        value = 1.0f;
}

void op_release_instance(FuzzInput& in, Model& m)
{
    trace("release instance");
    release_instance(m.instances[in.choice(kInstanceSlots)]);
}

bool valid_index(int32_t index)
{
    return index >= 0 && index < kParamCount;
}

void op_set_parameter(FuzzInput& in, Model& m)
{
    Instance& instance = m.instances[in.choice(kInstanceSlots)];
    const int32_t index = pick(in, kParameterIndexes);
    float value;
    if (index == kParamSourceId)
        value = pick(in, kIds);
    else if (index == kParamSourceReady)
        value = pick(in, kReadyValues);
    else if (index == kParamToggle)
        value = pick(in, kToggleValues);
    else
        value = float(in.plain_or_any(0.5));
    if (!instance.state)
        return;
    trace("set parameter %d = %g", index, double(value));
    const int32_t rc = definition().set_float_parameter(instance.state, index, value);
    VM3D_FUZZ_CHECK(rc == (valid_index(index) ? kCallbackOk : kCallbackUnsupported));
    if (valid_index(index))
        instance.values[index] = value;
}

void op_get_parameter(FuzzInput& in, Model& m)
{
    Instance& instance = m.instances[in.choice(kInstanceSlots)];
    const int32_t index = pick(in, kParameterIndexes);
    const uint8_t nulls = in.byte();
    if (!instance.state)
        return;
    float value = -7.0f;
    char text[16] = "unwritten";
    const int32_t rc = definition().get_float_parameter(
        instance.state, index, nulls & 1 ? nullptr : &value, nulls & 2 ? nullptr : text);
    if (!valid_index(index)) {
        VM3D_FUZZ_CHECK(rc == kCallbackUnsupported && value == -7.0f &&
                        std::strcmp(text, "unwritten") == 0);
        return;
    }
    VM3D_FUZZ_CHECK(rc == kCallbackOk);
    if (!(nulls & 1))
        VM3D_FUZZ_CHECK(std::memcmp(&value, &instance.values[index], sizeof value) == 0);
    if (!(nulls & 2))
        VM3D_FUZZ_CHECK(text[0] == '\0');
}

void op_get_buffer(FuzzInput& in, Model& m)
{
    Instance& instance = m.instances[in.choice(kInstanceSlots)];
    if (!instance.state)
        return;
    // The effect has no float buffer: the callback answers the same in every
    // state (the unit tests check it), and is called for the sanitizers only.
    float buffer[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    definition().get_float_buffer(instance.state, "buffer", buffer, 4);
}

// Column-major 4 x 4 matrices: world into listener coordinates for a
// listener at `at` turned by `yaw` about the vertical axis, and a source
// transform without rotation.
void listener_matrix(double yaw, const double at[3], float* m)
{
    const double c = std::cos(yaw), s = std::sin(yaw);
    const double r[3][3] = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
    std::memset(m, 0, 16 * sizeof(float));
    for (int i = 0; i < 3; ++i) {
        double t = 0;
        for (int j = 0; j < 3; ++j) {
            m[4 * j + i] = float(r[j][i]);
            t -= r[j][i] * at[j];
        }
        m[12 + i] = float(t);
    }
    m[15] = 1.0f;
}

void source_matrix(const double at[3], float* m)
{
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    for (int i = 0; i < 3; ++i)
        m[12 + i] = float(at[i]);
}

void op_process(FuzzInput& in, Model& m)
{
    Instance& instance = m.instances[in.choice(kInstanceSlots)];
    const ProcessLength length_kind = pick(in, kProcessLengths);
    const int32_t in_channels = pick(in, kInChannels);
    const int32_t out_channels = pick(in, kOutChannels);
    const bool in_place = in.flag() && in_channels == out_channels;
    const Signal signal = pick(in, kSignals);
    Values v{in};
    const double yaw = v.any(0.3);
    const double listener_at[3] = {v.any(0), v.any(0), v.any(0)};
    const double source_at[3] = {v.any(1.0), v.any(0.5), v.any(2.0)};
    if (!instance.state)
        return;
    listener_matrix(yaw, listener_at, instance.spatial.listener_matrix);
    source_matrix(source_at, instance.spatial.source_matrix);

    const float* p = instance.values;
    const float id = p[kParamSourceId];
    const auto binding = std::isnan(id) ? m.bindings.end() : m.bindings.find(id);
    const bool bound = binding != m.bindings.end();
    luSource* source = bound ? binding->second : nullptr;
    uint32_t length = 0;
    switch (length_kind) {
    case kLengthOfSource:
        length = block_of(m, source);
        break;
    case kLength128:
        length = 128;
        break;
    case kLength256:
        length = 256;
        break;
    case kLength0:
        length = 0;
        break;
    case kLength1:
        length = 1;
        break;
    default:
        length = 255;
        break;
    }
    const size_t in_floats = size_t(length) * size_t(in_channels > 0 ? in_channels : 0);
    const size_t out_floats = size_t(length) * size_t(out_channels > 0 ? out_channels : 0);
    std::vector<float> in_block(in_floats > 0 ? in_floats : 1);
    const bool moderate = fill_signal(in_block, signal);
    std::vector<float> out_block(out_floats > 0 ? out_floats : 1, kSentinel);
    std::vector<float>& out = in_place ? in_block : out_block;
    const std::vector<float> in_before = in_block;
    const std::vector<float> out_before = out;

    const int32_t rc = definition().process(instance.state, in_block.data(), out.data(), length,
                                            in_channels, out_channels);
    VM3D_FUZZ_CHECK(rc == kCallbackOk);

    const EffectState& state = *instance.state;
    const float ready = p[kParamSourceReady];
    const float toggle = p[kParamToggle];
    const bool renders = state.structure_size >= kMinEffectStateSize && !(ready < 1.0f) &&
                         !(ready > 1.0f) && id != 1.0f && !std::isnan(id) && in_channels == 2 &&
                         out_channels == 2 && state.host_api_version >= kInterfaceVersion &&
                         state.spatializer_data != nullptr;
    const char* outcome;
    if (!renders) {
        // Silence over the whole output, nothing written without channels.
        outcome = "silence";
        if (out_floats > 0)
            VM3D_FUZZ_CHECK(all_zero(out.data(), out_floats));
        else
            VM3D_FUZZ_CHECK(same_bits(out, out_before));
    } else if (!bound || toggle == 0.0f || std::isnan(toggle)) {
        outcome = "untouched";
        VM3D_FUZZ_CHECK(same_bits(out, out_before));
    } else if (source && length != m.live.at(source).block_length) {
        outcome = "silence for another length";
        VM3D_FUZZ_CHECK(all_zero(out.data(), out_floats));
    } else if (!source) {
        outcome = "input, null binding";
        VM3D_FUZZ_CHECK(std::memcmp(out.data(), in_before.data(), out_floats * sizeof(float)) == 0);
    } else {
        // The pose from the matrices and the block stay in the source.
        outcome = "rendered";
        mark_extreme(m, source, v.extreme || !moderate);
        if (!source_extreme(m, source))
            VM3D_FUZZ_CHECK(all_finite(out.data(), out_floats));
    }
    trace("process (id %g, length %u, channels %d/%d%s): %s, peak %g", double(id), length,
          in_channels, out_channels, in_place ? ", in place" : "", outcome, peak(out));
    // A block of the bound source may store a failure in it.
    may_store(m, source);
}

void op_bind(FuzzInput& in, Model& m)
{
    const float id = pick(in, kIds);
    const char* tag = tag_text(in.choice(kTagCount));
    const bool to_null = in.byte() == 1;
    // Only pointers the library handed out, or null.
    luSource* source = to_null ? nullptr : static_cast<luSource*>(_vm3dGetSoundSourcePtr(tag));
    trace("bind %g to %s", double(id), source ? key_of(tag).c_str() : "null");
    _vm3dNAP_SetSoundSourcePtr(id, source);
    if (!std::isnan(id))
        m.bindings[id] = source;
}

void op_unbind(FuzzInput& in, Model& m)
{
    const float id = pick(in, kIds);
    trace("unbind %g", double(id));
    _vm3dNAP_DestroySoundSourcePtr(id);
    if (!std::isnan(id))
        m.bindings.erase(id);
}

// ---------------------------------------------------------------------------

void run_call(FuzzInput& in, Model& m)
{
    switch (in.choice(kOpCount)) {
    case kSetup:
        return op_setup(in, m);
    case kInit:
        return op_init(in, m);
    case kPersonalizeFile:
        return op_personalize_file(in, m);
    case kPersonalizeMemory:
        return op_personalize_memory(in, m);
    case kStart:
        return op_start(m);
    case kQueryListener:
        return op_query_listener(m);
    case kStartListener:
        return op_start_listener(in, m);
    case kIsRunning:
        return op_is_running(m);
    case kSetSource:
        return op_set_source(in, m);
    case kQuerySource:
        return op_query_source(in, m);
    case kStartSource:
        return op_start_source(in, m);
    case kConvert:
        return op_convert(in, m);
    case kUpdatePosition:
        return op_update_position(in, m);
    case kUpdateOrientation:
        return op_update_orientation(in, m);
    case kSetVolume:
        return op_set_volume(in, m);
    case kSetOccluder:
        return op_set_occluder(in, m);
    case kReset:
        return op_reset(in, m);
    case kInRange:
        return op_in_range(in, m);
    case kDestroy:
        return op_destroy(in, m);
    case kGetPointer:
        return op_get_pointer(in, m);
    case kShutdown:
        trace("Shutdown3DSoundEngine");
        return shutdown(m);
    case kVersions:
        return op_versions();
    case kDefinitions:
        return op_definitions(in);
    case kCreateInstance:
        return op_create_instance(in, m);
    case kReleaseInstance:
        return op_release_instance(in, m);
    case kSetParameter:
        return op_set_parameter(in, m);
    case kGetParameter:
        return op_get_parameter(in, m);
    case kGetBuffer:
        return op_get_buffer(in, m);
    case kProcess:
        return op_process(in, m);
    case kBind:
        return op_bind(in, m);
    default:
        return op_unbind(in, m);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    data_files();
    g_long_hrirs = vm3d_fuzz::in_share(vm3d_fuzz::input_draw(data, size), kLongHrirsShareBit,
                                       kLongHrirsShareBits);
    trace("HRIRs of %d samples", g_long_hrirs ? kLongHrirs : kShortHrirs);
    FuzzInput in(data, size);
    Model& m = g_model;
    for (int call = 0; call < kMostCalls && in.rest_size() > 0; ++call) {
        m.reset_before = m.reset_now;
        m.reset_now = nullptr;
        run_call(in, m);
        take_destructions(m);
        check_sources(m);
    }
    shutdown(m);
    // What the input made outside the engine goes too: its instances and the
    // bindings left (those to null stay after a shutdown).
    for (Instance& instance : m.instances)
        release_instance(instance);
    for (float id : kIds)
        _vm3dNAP_DestroySoundSourcePtr(id);
    m.bindings.clear();
    std::remove(data_files().log_path.c_str());
    return 0;
}
