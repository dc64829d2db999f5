#ifndef VM3D_TESTS_PLUGIN_UNITY_FAKE_UNITY_HOST_H
#define VM3D_TESTS_PLUGIN_UNITY_FAKE_UNITY_HOST_H

// A stand-in for the game engine: it loads the shared library with dlopen,
// takes the effect definition through UnityGetAudioEffectDefinitions and
// drives effect instances through the callbacks found in it. The records are
// raw bytes written and read at the interface's offsets, so the plugin's own
// record declarations are not what the tests check them against.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/host_fixtures.h"
#include "tests/support/host_library.h"
#include "vellamore3d/vellamore3d.h"

namespace fake_unity {

// Effect definition: field offsets and size.
constexpr size_t kDefStructureSize = 0;
constexpr size_t kDefParameterSize = 4;
constexpr size_t kDefApiVersion = 8;
constexpr size_t kDefPluginVersion = 12;
constexpr size_t kDefChannels = 16;
constexpr size_t kDefParameterCount = 20;
constexpr size_t kDefFlags = 24;
constexpr size_t kDefName = 32;
constexpr size_t kDefCreate = 64;
constexpr size_t kDefRelease = 72;
constexpr size_t kDefReset = 80;
constexpr size_t kDefProcess = 88;
constexpr size_t kDefSetPosition = 96;
constexpr size_t kDefParameters = 104;
constexpr size_t kDefSetFloat = 112;
constexpr size_t kDefGetFloat = 120;
constexpr size_t kDefGetBuffer = 128;
constexpr size_t kDefSize = 136;

// Parameter definition.
constexpr size_t kParName = 0;
constexpr size_t kParUnit = 16;
constexpr size_t kParDescription = 32;
constexpr size_t kParMin = 40;
constexpr size_t kParMax = 44;
constexpr size_t kParDefault = 48;
constexpr size_t kParDisplayScale = 52;
constexpr size_t kParDisplayExponent = 56;
constexpr size_t kParSize = 64;

// Effect state and spatializer data.
constexpr size_t kStateStructureSize = 0;
constexpr size_t kStateEffectData = 32;
constexpr size_t kStateSpatializerData = 56;
constexpr size_t kStateHostApiVersion = 68;
constexpr size_t kStateSize = 80;
constexpr size_t kSpatialListener = 0;
constexpr size_t kSpatialSource = 64;
constexpr size_t kSpatialSize = 128;

constexpr uint32_t kHostApiVersion = 0x010300;

template <typename T>
T read_at(const void* base, size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(T));
    return value;
}

template <typename T>
void write_at(void* base, size_t offset, T value)
{
    std::memcpy(static_cast<uint8_t*>(base) + offset, &value, sizeof(T));
}

using StateFn = int32_t (*)(void* state);
using ProcessFn = int32_t (*)(void* state, float* in, float* out, uint32_t length,
                              int32_t in_channels, int32_t out_channels);
using SetFloatFn = int32_t (*)(void* state, int32_t index, float value);
using GetFloatFn = int32_t (*)(void* state, int32_t index, float* value, char* value_text);
using GetBufferFn = int32_t (*)(void* state, const char* name, float* buffer, int32_t count);
using DefinitionsFn = int32_t (*)(void*** definitions);

// The shared library opened as a host opens it: the flat exports and, bound
// by name beside them, the plugin's entry point and the float-ID binding.
// Loaded once per test program and kept until it exits.
class Library {
public:
    static Library& get()
    {
        static Library* library = new Library();
        return *library;
    }

    bool loaded() const { return exports.complete() && definitions && bind && unbind; }
    std::string error() const
    {
        return exports.complete() ? "a plugin entry point is missing" : exports.error;
    }

    vm3d_test::HostLibrary exports{VM3D_LIBRARY_PATH};
    DefinitionsFn definitions = nullptr;
    decltype(&_vm3dNAP_SetSoundSourcePtr) bind = nullptr;
    decltype(&_vm3dNAP_DestroySoundSourcePtr) unbind = nullptr;

private:
    Library()
    {
        if (exports.handle == nullptr)
            return;
        definitions = reinterpret_cast<DefinitionsFn>(
            dlsym(exports.handle, "UnityGetAudioEffectDefinitions"));
        bind =
            reinterpret_cast<decltype(bind)>(dlsym(exports.handle, "_vm3dNAP_SetSoundSourcePtr"));
        unbind = reinterpret_cast<decltype(unbind)>(
            dlsym(exports.handle, "_vm3dNAP_DestroySoundSourcePtr"));
    }
};

// The one effect definition, as raw bytes.
inline const uint8_t* effect_definition()
{
    void** array = nullptr;
    if (Library::get().definitions(&array) != 1 || array == nullptr)
        return nullptr;
    return static_cast<const uint8_t*>(array[0]);
}

// One effect instance as the game engine holds it: its state and spatializer
// data records, created and released through the definition's callbacks.
class Instance {
public:
    explicit Instance(const uint8_t* definition) : definition_(definition)
    {
        std::memset(state_, 0, sizeof(state_));
        std::memset(spatial_, 0, sizeof(spatial_));
        write_at<uint32_t>(state_, kStateStructureSize, kStateSize);
        write_at<uint32_t>(state_, kStateHostApiVersion, kHostApiVersion);
        write_at<void*>(state_, kStateSpatializerData, spatial_);
        create_result_ = callback<StateFn>(kDefCreate)(state_);
    }
    ~Instance() { callback<StateFn>(kDefRelease)(state_); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    int32_t create_result() const { return create_result_; }
    void* state() { return state_; }

    int32_t set(int32_t index, float value)
    {
        return callback<SetFloatFn>(kDefSetFloat)(state_, index, value);
    }
    int32_t get(int32_t index, float* value, char* text)
    {
        return callback<GetFloatFn>(kDefGetFloat)(state_, index, value, text);
    }
    int32_t get_buffer(const char* name, float* buffer, int32_t count)
    {
        return callback<GetBufferFn>(kDefGetBuffer)(state_, name, buffer, count);
    }
    int32_t process(float* in, float* out, uint32_t length, int32_t in_channels = 2,
                    int32_t out_channels = 2)
    {
        return callback<ProcessFn>(kDefProcess)(state_, in, out, length, in_channels, out_channels);
    }

    // Ready to render the source bound to id, the toggle on.
    void make_ready(float id)
    {
        set(0, id);
        set(1, 1.0f);
        set(2, 1.0f);
    }

    void set_matrices(const float* listener, const float* source)
    {
        std::memcpy(spatial_ + kSpatialListener, listener, 16 * sizeof(float));
        std::memcpy(spatial_ + kSpatialSource, source, 16 * sizeof(float));
    }

private:
    template <typename Fn>
    Fn callback(size_t offset) const
    {
        return read_at<Fn>(definition_, offset);
    }

    const uint8_t* definition_;
    alignas(8) uint8_t state_[kStateSize];
    alignas(8) uint8_t spatial_[kSpatialSize];
    int32_t create_result_ = -1;
};

// A 4 x 4 matrix stored column after column that maps world into listener
// coordinates for a listener at `position`, turned by `yaw_quarters` quarter
// turns about the vertical axis. Entries are 0 and +-1 and the translation
// is integral, so every product in the plugin is exact.
inline std::vector<float> world_to_listener(int yaw_quarters, const double* position)
{
    const double c[] = {1, 0, -1, 0};
    const double s[] = {0, 1, 0, -1};
    const double cy = c[((yaw_quarters % 4) + 4) % 4];
    const double sy = s[((yaw_quarters % 4) + 4) % 4];
    // Listener to world rotation R (rows), about y.
    const double r[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
    std::vector<float> m(16, 0.0f);
    for (int i = 0; i < 3; ++i) {
        double t = 0;
        for (int j = 0; j < 3; ++j) {
            m[4 * j + i] = static_cast<float>(r[j][i]);  // rotation part = R^T
            t -= r[j][i] * position[j];
        }
        m[12 + i] = static_cast<float>(t);
    }
    m[15] = 1.0f;
    return m;
}

// A source transform: identity rotation, translation `position`.
inline std::vector<float> source_transform(const double* position)
{
    std::vector<float> m(16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    for (int i = 0; i < 3; ++i)
        m[12 + i] = static_cast<float>(position[i]);
    return m;
}

constexpr uint32_t kBlock = 256;
constexpr uint32_t kRate = 48000;

// The engine set up as a game sets it up (engine type 3) on a synthetic data
// file of the project's writer, shut down again at the end of each test.
class EngineSession : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new vm3d_test::ScratchFolder();
        ASSERT_TRUE(vm3d_test::write_host_hrtf_file(folder_->file("set.hrtf"), {kRate}, 256));
    }

    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(lib_.loaded()) << lib_.error();
        definition_ = effect_definition();
        ASSERT_NE(definition_, nullptr);
        exports_.Setup(0.0875, 0.0, 0.0, 1.0, VM3D_ENGINE_UNITY, kBlock, log_switch_, kRate,
                       folder_->path().c_str(), "set.hrtf", "", log_path().c_str());
        ASSERT_EQ(exports_.Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
    }

    void TearDown() override { exports_.Shutdown3DSoundEngine(); }

    // A source in an 8 x 3 x 6 room; `walls` is every wall's reflection factor.
    void* create_source(const char* tag, bool fast, double walls = 0.5)
    {
        EXPECT_EQ(exports_.SetSoundSource(tag, 8.0, 3.0, 6.0, walls, walls, walls, walls, walls,
                                          walls, 0.0, 1.0, 50.0, 0.1, 3, fast ? 1 : 0, 0),
                  VM3D_RESULT_SUCCESS)
            << tag;
        return exports_.GetSoundSourcePtr(tag);
    }

    std::string log_path() const { return folder_->file("vm3d.log"); }

    Library& lib_ = Library::get();
    vm3d_test::HostLibrary& exports_ = lib_.exports;
    // The set-up's logging switch; a derived fixture sets it before SetUp.
    uint32_t log_switch_ = 0;
    const uint8_t* definition_ = nullptr;
    static inline vm3d_test::ScratchFolder* folder_ = nullptr;
};

// Interleaved stereo frames: noise on the left, a ramp on the right.
inline std::vector<float> test_block(uint32_t frames, uint32_t seed)
{
    std::vector<float> block(2 * frames);
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        block[2 * i] = static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) /
                       static_cast<float>(1 << 23);
        block[2 * i + 1] = static_cast<float>(i) / static_cast<float>(frames);
    }
    return block;
}

}  // namespace fake_unity

#endif
