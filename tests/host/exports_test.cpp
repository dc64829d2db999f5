// The exported interface as a host sees it: libvellamore3d.so opened with
// dlopen, every export bound by name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/lu_listener.h"
#include "host/lu_source.h"
#include "tests/support/fifo_watchdog.h"
#include "tests/support/heap_usage.h"
#include "tests/support/hrtf_files.h"
#include "tests/support/host_fixtures.h"
#include "tests/support/host_library.h"
#include "tests/support/host_oracle.h"
#include "vellamore3d/engine.h"

namespace {

using vm3d_test::HostLibrary;
using vm3d_test::ScratchFolder;

constexpr uint32_t kBlock = 256;
constexpr uint32_t kRate = 48000;
constexpr int32_t kHrirLength = 256;
constexpr double kOffset[3] = {0.011782948, -0.028654623, 0.004721574};

HostLibrary& library()
{
    static HostLibrary* lib = new HostLibrary(VM3D_LIBRARY_PATH);
    return *lib;
}

std::set<std::string> defined_dynamic_symbols(const std::string& path)
{
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return names;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const size_t last = text.find_last_of(' ');
        names.insert(last == std::string::npos ? text : text.substr(last + 1));
    }
    pclose(pipe);
    return names;
}

TEST(ExportedSymbols, TheLibraryDefinesExactlyItsInterface)
{
    std::set<std::string> expected = {"_vm3dSetup",
                                      "_vm3dInit3DSoundEngine",
                                      "_vm3dSetPersonalization",
                                      "_vm3dSetPersonalization_WwiseAndroid",
                                      "_vm3dStart3DSoundEngine",
                                      "_vm3dQueryListenerAvailMem",
                                      "_vm3dStartListener",
                                      "_vm3dIs3DSoundEngineRunning",
                                      "_vm3dSetSoundSource",
                                      "_vm3dQuerySourceAvailMem",
                                      "_vm3dStartSource",
                                      "_vm3dConvertSoundTo3D",
                                      "_vm3dUpdateSourcePosition",
                                      "_vm3dUpdateListenerOrientation",
                                      "_vm3dSetVolume",
                                      "_vm3dSetOccluder",
                                      "_vm3dResetSoundSource",
                                      "_vm3dIsSourceInRange",
                                      "_vm3dDestroySource",
                                      "_vm3dGetSoundSourcePtr",
                                      "_vm3dShutdown3DSoundEngine",
                                      "_vm3dGetVersionMajor",
                                      "_vm3dGetVersionMinor",
                                      "_vm3dGetBuildDate"};
    // The Unity effect's entry point and the float-ID binding come with the
    // plugin's sources.
    if (VM3D_HAS_UNITY_PLUGIN) {
        expected.insert("_vm3dNAP_SetSoundSourcePtr");
        expected.insert("_vm3dNAP_DestroySoundSourcePtr");
        expected.insert("UnityGetAudioEffectDefinitions");
    }
    EXPECT_EQ(defined_dynamic_symbols(VM3D_LIBRARY_PATH), expected);
    EXPECT_TRUE(library().complete()) << library().error;
}

// A caller block of `size` bytes at `offset` bytes past malloc's alignment,
// followed by `guard` bytes; block and guard hold a pattern until written.
class GuardedBlock {
public:
    GuardedBlock(size_t size, size_t offset, size_t guard)
        : size_(size),
          offset_(offset),
          guard_(guard),
          base_(static_cast<uint8_t*>(std::malloc(offset + size + guard)))
    {
        for (size_t i = 0; i < offset_ + size_ + guard_; ++i)
            base_[i] = pattern(i);
    }
    ~GuardedBlock() { std::free(base_); }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    void* data() const { return base_ + offset_; }
    // Bytes of the guard that no longer hold the pattern.
    size_t guard_changes() const { return changes(offset_ + size_, guard_); }
    // Bytes of the block and the guard that no longer hold the pattern.
    size_t all_changes() const { return changes(offset_, size_ + guard_); }

private:
    static uint8_t pattern(size_t i) { return static_cast<uint8_t>(0xa5u ^ (i * 31u)); }
    size_t changes(size_t from, size_t count) const
    {
        size_t changed = 0;
        for (size_t i = from; i < from + count; ++i)
            changed += base_[i] != pattern(i);
        return changed;
    }

    size_t size_, offset_, guard_;
    uint8_t* base_;
};

class Exports : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(library().complete()) << library().error;
        lib = &library();
        ASSERT_TRUE(vm3d_test::write_host_hrtf_file(folder.file("set.bin"), {48000}, kHrirLength));
        log_path = folder.file("vm3d.log");
    }
    void TearDown() override { lib->Shutdown3DSoundEngine(); }

    void setup(uint32_t engine_type, const char* file = "set.bin", uint32_t log_switch = 1)
    {
        lib->Setup(0.0875, 0.01, 0.2, 1.0, engine_type, kBlock, log_switch, kRate,
                   folder.path().c_str(), file, "", log_path.c_str());
    }
    int add_room(const char* tag, uint8_t fast = 0)
    {
        return lib->SetSoundSource(tag, 6.0, 3.0, 8.0, 0.5, 0.6, 0.7, 0.8, 0.55, 0.65, 123.0, 0.5,
                                   50.0, 0.05, 3, fast, 0);
    }
    std::vector<std::string> log() const { return vm3d_test::read_log_messages(log_path); }

    ScratchFolder folder;
    std::string log_path;
    HostLibrary* lib = nullptr;
};

TEST_F(Exports, VersionAnswersAtAnyTime)
{
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(lib->GetVersionMajor(), 4);
        EXPECT_EQ(lib->GetVersionMinor(), 3);
        EXPECT_EQ(lib->GetBuildDate(), 20160204);
        setup(4);
        lib->Shutdown3DSoundEngine();
    }
}

TEST_F(Exports, WithoutControllerNothingIsCreatedOrTouched)
{
    std::vector<float> block(2 * kBlock, 0.25f);
    const std::vector<float> original = block;
    const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    EXPECT_EQ(lib->ConvertSoundTo3D("a", block.data(), 2 * kBlock), VM3D_RESULT_SUCCESS);
    EXPECT_EQ(lib->StartSource("a", nullptr), VM3D_RESULT_SUCCESS);
    EXPECT_EQ(lib->ResetSoundSource("a", 0, 0, 0, 0, 0, 1, 0, 0, 0, 5, 3, 5, 0.5, 0.5, 0.5, 0.5,
                                    0.5, 0.5, 0.05, 3),
              VM3D_RESULT_SUCCESS);
    EXPECT_EQ(lib->IsSourceInRange("a"), VM3D_RESULT_SUCCESS);
    EXPECT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_NO_OBJECT);
    EXPECT_EQ(lib->StartListener(nullptr), VM3D_RESULT_NO_OBJECT);
    EXPECT_EQ(add_room("a"), VM3D_RESULT_NO_OBJECT);
    EXPECT_EQ(lib->QueryListenerAvailMem(), 0u);
    EXPECT_EQ(lib->QuerySourceAvailMem("a"), 0u);
    EXPECT_EQ(lib->GetSoundSourcePtr("a"), nullptr);
    EXPECT_EQ(lib->Is3DSoundEngineRunning(), VM3D_RESULT_ENGINE_NOT_RUNNING);
    lib->SetVolume("a", 1.0f);
    lib->SetOccluder("a", vertices, 3);
    lib->UpdateSourcePosition("a", 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0);
    lib->UpdateListenerOrientation("a", 1, 0, 0, 0, 0, 0, 0);
    lib->DestroySource("a");
    lib->SetPersonalization("set.bin", 1, 2, 3);
    lib->Shutdown3DSoundEngine();
    EXPECT_EQ(block, original);
    EXPECT_FALSE(std::ifstream(log_path).good());
}

TEST_F(Exports, ListenerMustExistBeforeSources)
{
    setup(4);
    EXPECT_EQ(add_room("a"), VM3D_RESULT_NO_OBJECT);
    EXPECT_EQ(lib->StartListener(nullptr), VM3D_RESULT_NO_OBJECT);
    EXPECT_EQ(lib->QueryListenerAvailMem(), 0u);
    EXPECT_EQ(lib->Is3DSoundEngineRunning(), VM3D_RESULT_ENGINE_NOT_RUNNING);
}

// One block of the engine called directly, times the source volume, as the
// host layer renders it.
struct DirectSource {
    source_params params;
    work_area work;
    bool ready = false;
};

TEST_F(Exports, RenderedBlocksMatchTheEngineCalledDirectlyWithTheHostSettings)
{
    setup(4);
    ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
    EXPECT_EQ(lib->Is3DSoundEngineRunning(), VM3D_RESULT_ENGINE_RUNNING);
    ASSERT_EQ(add_room("room"), VM3D_RESULT_SUCCESS);
    ASSERT_EQ(add_room("fast", 1), VM3D_RESULT_SUCCESS);
    EXPECT_EQ(add_room("room"), VM3D_RESULT_TAG_EXISTS);

    // The settings table, as the host filled it at creation.
    vm3d_test::HostSourceArgs args = {{6.0, 3.0, 8.0},
                                      {0.5, 0.6, 0.7, 0.8, 0.55, 0.65},
                                      0.5,
                                      50.0,
                                      0.05,
                                      3,
                                      kBlock,
                                      48000,
                                      1.0,
                                      false,
                                      false};
    auto* room = static_cast<luSource*>(lib->GetSoundSourcePtr("room"));
    auto* fast = static_cast<luSource*>(lib->GetSoundSourcePtr("fast"));
    ASSERT_NE(room, nullptr);
    ASSERT_NE(fast, nullptr);
    const char* field = "";
    source_params expected_room = vm3d_test::expected_host_params(args);
    EXPECT_EQ(expected_room.response_length, 2560);
    EXPECT_TRUE(vm3d_test::same_params(room->_params, expected_room, &field)) << field;
    args.fast = true;
    source_params expected_fast = vm3d_test::expected_host_params(args);
    EXPECT_TRUE(vm3d_test::same_params(fast->_params, expected_fast, &field)) << field;

    // Listener at the world origin facing ahead, the source 1 right and 2 ahead.
    for (const char* tag : {"room", "fast"})
        lib->UpdateSourcePosition(tag, 0, 0, 0, 1.0, 0.0, 2.0, 0, 0, 0, 1, 0, 0, 0);

    // The engine driven directly: the same settings and poses, the data set
    // loaded from the same file, the host's random seed.
    std::ifstream file(folder.file("set.bin"), std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    vm3d_test::LoadedSet set;
    ASSERT_EQ(set.load(image, 48000, 0), 0);
    DirectSource direct[2];
    direct[0].params = expected_room;
    direct[1].params = expected_fast;
    hrtf_hash hash;
    std::memset(&hash, 0, sizeof(hash));
    ASSERT_EQ(_luengine_prepare_hrtf_hash(set.get(), kBlock, &hash, nullptr), 0);
    for (int k = 0; k < 2; ++k) {
        std::memset(&direct[k].work, 0, sizeof(work_area));
        ASSERT_EQ(
            _luengine_prepare_work_area(&direct[k].params, &direct[k].work, set.get(), nullptr), 0);
        direct[k].work.random_seed = (k == 0 ? room : fast)->_work.random_seed;
        ASSERT_EQ(_luengine_setup_source(&direct[k].params, &direct[k].work, set.get()), 0);
        direct[k].ready = true;
        geometry_block& g = direct[k].params.geometry;
        const double source[3] = {1.0, -2.0, 0.0};
        for (int axis = 0; axis < 3; ++axis) {
            g.listener_position[axis] = kOffset[axis];
            g.source_position[axis] = source[axis] - (k == 1 ? kOffset[axis] : 0.0);
        }
    }
    const float fast_volume = 2.0f * (1.0f / static_cast<float>(std::sqrt(5.0) - 0.5));

    uint32_t lcg = 99;
    float overall_peak[2] = {0.0f, 0.0f};
    for (int block = 0; block < 6; ++block) {
        std::vector<float> mono(kBlock);
        for (float& x : mono) {
            lcg = lcg * 1664525u + 1013904223u;
            x = static_cast<float>(static_cast<int32_t>(lcg >> 8) - (1 << 23)) / (1 << 23);
        }
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k == 0 ? "room" : "fast");
            std::vector<float> buffer(2 * kBlock);
            for (uint32_t i = 0; i < kBlock; ++i) {
                buffer[2 * i] = mono[i];
                buffer[2 * i + 1] = -7.0f;  // the right channel is not read
            }
            ASSERT_EQ(lib->ConvertSoundTo3D(k == 0 ? "room" : "fast", buffer.data(), 2 * kBlock),
                      VM3D_RESULT_SUCCESS);
            std::vector<float> left(kBlock), right(kBlock);
            DirectSource& d = direct[k];
            ASSERT_EQ(_luengine_submit_idata(&d.params, &d.work, mono.data()), 0);
            ASSERT_EQ(_luengine_produce_support(&d.params, &d.work), 0);
            ASSERT_EQ(_luengine_produce_odata(&d.params, &d.work, set.get(),
                                              k == 1 ? &hash : nullptr, left.data(), right.data()),
                      0);
            const float volume = k == 0 ? 2.0f : fast_volume;
            float peak = 0.0f, worst = 0.0f;
            for (uint32_t i = 0; i < kBlock; ++i) {
                peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
                worst = std::max({worst, std::fabs(buffer[2 * i] - left[i] * volume),
                                  std::fabs(buffer[2 * i + 1] - right[i] * volume)});
            }
            overall_peak[k] = std::max(overall_peak[k], peak);
            EXPECT_LE(worst, 1e-5f * peak * volume + 1e-7f) << "block " << block;
        }
    }
    // The room's direct sound arrives after the first block; both render sound.
    EXPECT_GT(overall_peak[0], 1e-3f);
    EXPECT_GT(overall_peak[1], 1e-3f);
    EXPECT_FLOAT_EQ(fast->_volume, fast_volume);
    for (DirectSource& d : direct)
        EXPECT_EQ(_luengine_cleanup_work_area(&d.params, &d.work), 0);
    EXPECT_EQ(_luengine_cleanup_hrtf_hash(&hash), 0);
}

// One occluder change a frame for hours must not grow the heap: a replaced
// record is freed once no block can read it.
TEST_F(Exports, OccluderChangesBetweenBlocksKeepTheHeapFlat)
{
    setup(4, "set.bin", 0);
    ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
    ASSERT_EQ(add_room("room"), VM3D_RESULT_SUCCESS);
    lib->UpdateSourcePosition("room", 0, 0, 0, 1.0, 0.0, 2.0, 0, 0, 0, 1, 0, 0, 0);
    std::vector<float> block(2 * kBlock, 0.25f);
    const float square[12] = {-1, -2, -1, 1, -2, -1, 1, -2, 1, -1, -2, 1};
    lib->SetOccluder("room", square, 4);
    lib->ConvertSoundTo3D("room", block.data(), 2 * kBlock);
    const size_t before = vm3d_test::heap_bytes_in_use();
    for (int change = 0; change < 20000; ++change) {
        lib->SetOccluder("room", square, 4);
        if (change % 100 == 0) {
            ASSERT_EQ(lib->ConvertSoundTo3D("room", block.data(), 2 * kBlock), VM3D_RESULT_SUCCESS);
        }
    }
    const size_t after = vm3d_test::heap_bytes_in_use();
    EXPECT_LT(after, before + (1u << 20)) << "grew by " << (after - before) << " bytes";
}

TEST_F(Exports, LogOfSetUpSourceCreationAndShutdown)
{
    setup(4);
    ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
    ASSERT_EQ(add_room("room"), VM3D_RESULT_SUCCESS);
    ASSERT_EQ(add_room("fast", 1), VM3D_RESULT_SUCCESS);
    lib->Shutdown3DSoundEngine();
    lib->Shutdown3DSoundEngine();  // nothing left: logs nothing

    const std::vector<std::string> expected = {
        "\n\n***** Starting VM3D Audio ****",
        "",
        "_vm3dSetup - Started",
        "_vm3dSetup - Creating controller",
        "_vm3dSetup - Controller created",
        "_vm3dSetup - Setting personalization",
        "Set Personalization",
        "_vm3dSetup - Setting personalization completed.",
        "_vm3dSetup - Completed",
        "luVellamore3D_DLL: _vm3dStart3DSoundEngine",
        "Creating Listener",
        "luListener: ctor",
        "luListener hrtf path: " + folder.file("set.bin"),
        "luListener _do_resample: 0",
        "_vm3dSetSource: room searching",
        "luListener:GetPersonalization",
        "Controller: Creating Sound Source: room",
        "luSource - ctor entered",
        "luSource dsp buffer size: 256",
        "luSource - Using windows critical section",
        "luSource::luSource - Using Generic Engine",
        "luSource _luengine_prepare_work_area success",
        "luSource _luengine_setup_source success",
        "luSource: CreateBuffers - internal allocation",
        "Created ProcessID: ProcessID_0",
        "luSource ctor completed",
        "Controller: Created Sound Source: room result: 100",
        "_vm3dSetSource: fast searching",
        "luListener:GetPersonalization",
        "Controller: Creating Sound Source: fast",
        "luSource - ctor entered",
        "luSource dsp buffer size: 256",
        "luSource - Using windows critical section",
        "luSource::luSource - Fast spatialization in use.",
        "luSource::luSource - Using Generic Engine",
        "luSource _luengine_prepare_work_area success",
        "luSource _luengine_setup_source success",
        "luSource: CreateBuffers - internal allocation",
        "Created ProcessID: ProcessID_1",
        "luSource ctor completed",
        "Controller: Created Sound Source: fast result: 100",
        "_vm3dShutdown3DSoundEngine called.",
        "Destroying the VM3D AudioListener.",
        "Destroying Listener",
        "luListener: dtor",
        "luListener: dtor completed",
        "Destroying the VM3D AudioSources.",
        "luController: Destroying Sources",
        "luSource dtor on: ProcessID_1",
        "luSource: dtor _luengine_cleanup_work_area completed.",
        "luSource: dtor _luengine_cleanup_hrtf_hash called.",
        "luSource: dtor _luengine_cleanup_hrtf_hash completed.",
        "luSource dtor internal memory cleaned up.",
        "luSource dtor completed.",
        "luSource dtor on: ProcessID_0",
        "luSource: dtor _luengine_cleanup_work_area completed.",
        "luSource dtor internal memory cleaned up.",
        "luSource dtor completed.",
        "luController: Destroying Sources Completed",
        "Destroyed the VM3D Controller.",
        "***** Vellamore3D_luEngine shutdown completed. ****",
    };
    EXPECT_EQ(log(), expected);
    EXPECT_TRUE(vm3d_test::log_lines_well_formed(log_path));
}

TEST_F(Exports, MissingTagsTouchNothingAndAnswerNoObject)
{
    setup(4);
    ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
    ASSERT_EQ(add_room("room"), VM3D_RESULT_SUCCESS);
    std::vector<float> block(2 * kBlock, 0.5f);
    const std::vector<float> original = block;
    const size_t before = log().size();

    EXPECT_EQ(lib->ConvertSoundTo3D("roo", block.data(), 2 * kBlock), VM3D_RESULT_NO_OBJECT);
    EXPECT_EQ(lib->StartSource("room ", nullptr), VM3D_RESULT_NO_OBJECT);
    EXPECT_EQ(lib->QuerySourceAvailMem("Room"), 0u);
    EXPECT_EQ(lib->IsSourceInRange("x"), VM3D_RESULT_SUCCESS);
    EXPECT_EQ(lib->GetSoundSourcePtr(nullptr), nullptr);
    EXPECT_EQ(block, original);
    // A null buffer of a real source is a missing object as well.
    EXPECT_EQ(lib->ConvertSoundTo3D("room", nullptr, 2 * kBlock), VM3D_RESULT_NO_OBJECT);

    const std::vector<std::string> all = log();
    const std::vector<std::string> tail(all.begin() + static_cast<long>(before), all.end());
    const std::vector<std::string> expected = {
        "luController::GetSource could not find source: roo",
        "luController::GetSource could not find source: roo",
        "luController::GetSource could not find source: room ",
        "luController::GetSource could not find source: room ",
        "luController::GetSource could not find source: Room",
        "luController::GetSource could not find source: x",
        "luController::GetSource could not find source: ",
    };
    EXPECT_EQ(tail, expected);
}

TEST_F(Exports, MissingDataFileStillMarksTheEngineRunning)
{
    setup(4, "absent.bin");
    EXPECT_EQ(lib->Is3DSoundEngineRunning(), VM3D_RESULT_ENGINE_NOT_RUNNING);
    EXPECT_EQ(lib->Start3DSoundEngine(), 606);
    EXPECT_EQ(lib->Is3DSoundEngineRunning(), VM3D_RESULT_ENGINE_RUNNING);
    // The source cannot be prepared over a data set that is not loaded; its
    // tag is taken all the same.
    EXPECT_EQ(add_room("a"), 623);
    EXPECT_EQ(add_room("a"), VM3D_RESULT_TAG_EXISTS);
    lib->Shutdown3DSoundEngine();
    EXPECT_EQ(lib->Is3DSoundEngineRunning(), VM3D_RESULT_ENGINE_NOT_RUNNING);
}

TEST_F(Exports, DataFileThatIsAFifoFailsAsAMissingOne)
{
    const std::string fifo = folder.file("pipe.bin");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(fifo.c_str(), folder.file("pipe_link.bin").c_str()), 0);
    // The start's log with the data file's path written as <path>.
    auto start_log = [&](const std::string& name) {
        log_path = folder.file(name + ".log");
        setup(4, name.c_str());
        int result = 0;
        EXPECT_FALSE(vm3d_test::blocks_on_fifos({fifo}, [&] {
            result = lib->Start3DSoundEngine();
        })) << "waited on the FIFO";
        EXPECT_EQ(result, 606);
        lib->Shutdown3DSoundEngine();
        std::vector<std::string> lines = log();
        for (std::string& line : lines)
            if (line == "luListener hrtf path: " + folder.file(name))
                line = "luListener hrtf path: <path>";
        return lines;
    };
    const std::vector<std::string> missing = start_log("absent.bin");
    ASSERT_NE(std::find(missing.begin(), missing.end(), "luListener hrtf path: <path>"),
              missing.end());
    for (const char* name : {"pipe.bin", "pipe_link.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(start_log(name), missing);
    }
}

TEST_F(Exports, CallerBlocksForListenerAndSource)
{
    setup(0);
    ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
    const uint32_t listener_bytes = lib->QueryListenerAvailMem();
    ASSERT_GT(listener_bytes, 0u);
    std::unique_ptr<uint8_t[]> listener_pool(new uint8_t[listener_bytes]);
    ASSERT_EQ(lib->StartListener(listener_pool.get()), VM3D_RESULT_SUCCESS);
    // Loaded once: no image is left for another load.
    EXPECT_EQ(lib->StartListener(nullptr), 627);

    ASSERT_EQ(add_room("pooled"), VM3D_RESULT_SUCCESS);
    ASSERT_EQ(add_room("own", 1), VM3D_RESULT_SUCCESS);
    ASSERT_EQ(add_room("idle"), VM3D_RESULT_SUCCESS);
    const uint32_t source_bytes = lib->QuerySourceAvailMem("pooled");
    ASSERT_GT(source_bytes, 16 * kBlock);
    std::unique_ptr<uint8_t[]> source_pool(new uint8_t[source_bytes]);
    std::memset(source_pool.get(), 0xa5, source_bytes);
    ASSERT_EQ(lib->StartSource("pooled", source_pool.get()), VM3D_RESULT_SUCCESS);
    ASSERT_EQ(lib->StartSource("own", nullptr), VM3D_RESULT_SUCCESS);
    // Not started: nothing to render with, the buffer stays as it was.
    std::vector<float> block(2 * kBlock, 0.5f);
    const std::vector<float> original = block;
    EXPECT_EQ(lib->ConvertSoundTo3D("idle", block.data(), 2 * kBlock), 625);
    EXPECT_EQ(block, original);
    auto* pooled = static_cast<luSource*>(lib->GetSoundSourcePtr("pooled"));
    ASSERT_NE(pooled, nullptr);
    // The buffers begin on the block's first 64-byte boundary.
    const uintptr_t block_start = reinterpret_cast<uintptr_t>(source_pool.get());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pooled->_input),
              (block_start + 63) & ~static_cast<uintptr_t>(63));
    EXPECT_EQ(pooled->_work.owns_memory, 0);
    EXPECT_EQ(pooled->_work.magic, WORK_AREA_MAGIC);

    // A second start would replace live buffers: refused, state unchanged.
    EXPECT_EQ(lib->StartSource("own", nullptr), 610);
    auto* own = static_cast<luSource*>(lib->GetSoundSourcePtr("own"));
    EXPECT_EQ(own->_last_error, ILLEGAL_UPDATE);

    lib->UpdateSourcePosition("pooled", 0, 0, 0, 1.0, 0.0, 2.0, 0, 0, 0, 1, 0, 0, 0);
    lib->ConvertSoundTo3D("pooled", block.data(), 2 * kBlock);
    float energy = 0.0f;
    for (float x : block)
        energy += x * x;
    EXPECT_GT(energy, 0.0f);
    lib->Shutdown3DSoundEngine();
}

// A reset before the start may change what the start needs. A start never
// writes past a block of the size its source's last query answered: one that
// needs more is refused and touches nothing, and a new query answers enough.
TEST_F(Exports, StartAfterAResetStaysInsideTheQueriedBlock)
{
    setup(0, "set.bin", 0);
    ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
    ASSERT_EQ(lib->StartListener(nullptr), VM3D_RESULT_SUCCESS);
    auto create = [&](const char* tag, double seconds) {
        return lib->SetSoundSource(tag, 6.0, 3.0, 8.0, 0.5, 0.6, 0.7, 0.8, 0.55, 0.65, 0.0, 0.5,
                                   50.0, seconds, 3, 0, 0);
    };
    // The size of the longest response here: a guard of that size takes any
    // overrun whole, so that it shows in the guard rather than elsewhere.
    ASSERT_EQ(create("probe", 1.0), VM3D_RESULT_SUCCESS);
    const size_t guard = lib->QuerySourceAvailMem("probe");
    ASSERT_GT(guard, 0u);

    // Renders a few blocks: finite, and not all silence (the first block
    // after the reset is).
    auto renders = [&](const char* tag) {
        bool sound = false;
        for (int b = 0; b < 4; ++b) {
            std::vector<float> block(2 * kBlock, 0.0f);
            for (uint32_t i = 0; i < kBlock; ++i)
                block[2 * i] = (i % 16) < 8 ? 0.5f : -0.25f;
            lib->ConvertSoundTo3D(tag, block.data(), 2 * kBlock);
            for (float x : block) {
                if (!std::isfinite(x))
                    return false;
                sound = sound || x != 0.0f;
            }
        }
        return sound;
    };

    struct Case {
        const char* tag;
        double reset_seconds;
        bool fits;  // the block of the query before the reset holds the new room
    };
    const Case cases[] = {{"longer", 1.0, false}, {"shorter", 0.05, true}};
    std::vector<std::unique_ptr<GuardedBlock>> blocks;  // kept until the shutdown
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        ASSERT_EQ(create(c.tag, 0.1), VM3D_RESULT_SUCCESS);
        const size_t queried = lib->QuerySourceAvailMem(c.tag);
        ASSERT_GT(queried, 0u);
        blocks.push_back(std::make_unique<GuardedBlock>(queried, 0, guard));
        const GuardedBlock& first = *blocks.back();
        EXPECT_EQ(lib->ResetSoundSource(c.tag, 0, 0, 0, 1.0, 0.0, 2.0, 0, 0, 0, 6.0, 3.0, 8.0, 0.5,
                                        0.6, 0.7, 0.8, 0.55, 0.65, c.reset_seconds, 3),
                  VM3D_RESULT_SUCCESS);
        const int started = lib->StartSource(c.tag, first.data());
        if (c.fits) {
            EXPECT_EQ(started, VM3D_RESULT_SUCCESS);
            EXPECT_EQ(first.guard_changes(), 0u);
            EXPECT_TRUE(renders(c.tag));
            EXPECT_EQ(first.guard_changes(), 0u);
            continue;
        }
        EXPECT_EQ(started, VM3D_RESULT_ILLEGAL_UPDATE);
        EXPECT_EQ(first.all_changes(), 0u) << "of " << queried << " bytes and a guard of " << guard;
        EXPECT_EQ(lib->IsSourceInRange(c.tag), VM3D_RESULT_SUCCESS);

        // Queried again, after the reset: a block of that size is taken. The
        // refusal stays the stored answer (a success never clears it); the
        // blocks show that the start went through.
        const size_t requeried = lib->QuerySourceAvailMem(c.tag);
        EXPECT_GT(requeried, queried);
        blocks.push_back(std::make_unique<GuardedBlock>(requeried, 0, guard));
        const GuardedBlock& second = *blocks.back();
        EXPECT_EQ(lib->StartSource(c.tag, second.data()), VM3D_RESULT_ILLEGAL_UPDATE);
        EXPECT_EQ(second.guard_changes(), 0u);
        EXPECT_TRUE(renders(c.tag));
        EXPECT_EQ(second.guard_changes(), 0u);
    }
    lib->Shutdown3DSoundEngine();
}

// A caller block may sit at any address: the library aligns inside it, and
// the size queries answer enough for that. Each start stays inside the
// queried bytes, and the blocks rendered equal those of blocks at malloc's
// alignment. Misaligned accesses in the library show only in the sanitizer
// build (-DVM3D_SANITIZE=ON), whose undefined-behaviour checks abort on them.
class CallerBlockOffsets : public Exports {
protected:
    // One session with the listener's block and both sources' blocks at
    // these offsets past malloc's alignment: the blocks rendered by a room
    // source without reflections (no random path jitter) and a fast source,
    // at their creation's poses (engine type 0).
    std::vector<float> render(size_t listener_offset, size_t source_offset)
    {
        SCOPED_TRACE("listener block at +" + std::to_string(listener_offset) +
                     ", source blocks at +" + std::to_string(source_offset));
        constexpr size_t kGuard = 4096;
        std::vector<float> rendered;
        setup(0, "set.bin", 0);
        EXPECT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
        const uint32_t listener_bytes = lib->QueryListenerAvailMem();
        EXPECT_GT(listener_bytes, 0u);
        GuardedBlock listener(listener_bytes, listener_offset, kGuard);
        EXPECT_EQ(lib->StartListener(listener.data()), VM3D_RESULT_SUCCESS);
        EXPECT_EQ(listener.guard_changes(), 0u);
        std::vector<std::unique_ptr<GuardedBlock>> blocks;
        for (uint8_t fast : {0, 1}) {
            const char* tag = fast ? "fast" : "room";
            EXPECT_EQ(lib->SetSoundSource(tag, 6.0, 3.0, 8.0, 0, 0, 0, 0, 0, 0, 0.0, 0.5, 50.0,
                                          0.05, 3, fast, 0),
                      VM3D_RESULT_SUCCESS);
            const uint32_t bytes = lib->QuerySourceAvailMem(tag);
            EXPECT_GT(bytes, 0u) << tag;
            blocks.push_back(std::make_unique<GuardedBlock>(bytes, source_offset, kGuard));
            EXPECT_EQ(lib->StartSource(tag, blocks.back()->data()), VM3D_RESULT_SUCCESS) << tag;
            for (int b = 0; b < 4; ++b) {
                std::vector<float> block(2 * kBlock, 0.0f);
                for (uint32_t i = 0; i < kBlock; ++i)
                    block[2 * i] = std::sin(0.05f * static_cast<float>(b * kBlock + i));
                EXPECT_EQ(lib->ConvertSoundTo3D(tag, block.data(), 2 * kBlock), VM3D_RESULT_SUCCESS)
                    << tag;
                rendered.insert(rendered.end(), block.begin(), block.end());
            }
            EXPECT_EQ(blocks.back()->guard_changes(), 0u) << tag;
        }
        EXPECT_EQ(listener.guard_changes(), 0u);
        lib->Shutdown3DSoundEngine();
        return rendered;
    }
};

TEST_F(CallerBlockOffsets, ListenerBlockAtAnyOffsetRendersAsAnAlignedOne)
{
    const std::vector<float> reference = render(0, 0);
    ASSERT_NE(reference, std::vector<float>(reference.size(), 0.0f));
    for (size_t offset : {1, 2, 4, 8})
        EXPECT_EQ(render(offset, 0), reference) << "listener block at +" << offset;
}

TEST_F(CallerBlockOffsets, SourceBlocksAtAnyOffsetRenderAsAlignedOnes)
{
    const std::vector<float> reference = render(0, 0);
    ASSERT_NE(reference, std::vector<float>(reference.size(), 0.0f));
    for (size_t offset : {1, 2, 4, 8})
        EXPECT_EQ(render(0, offset), reference) << "source blocks at +" << offset;
}

TEST_F(Exports, ResetOutsideTheNewRoomIsReportedByTheRangeQuery)
{
    setup(4);
    ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
    ASSERT_EQ(add_room("room"), VM3D_RESULT_SUCCESS);
    // The new room is 2 across; the source stands 5 to the right.
    EXPECT_EQ(lib->ResetSoundSource("room", 0, 0, 0, 5.0, 0, 0, 0, 0, 0, 2.0, 3.0, 2.0, 0.5, 0.5,
                                    0.5, 0.5, 0.5, 0.5, 0.05, 3),
              VM3D_RESULT_SUCCESS);
    EXPECT_EQ(lib->IsSourceInRange("room"), VM3D_RESULT_OUT_OF_RANGE);
    const std::vector<std::string> all = log();
    EXPECT_EQ(all.back(), "_vm3dIsSourceInRange: room is out of range.");
    // Nothing else in the log for the out-of-range code.
    EXPECT_EQ(std::count(all.begin(), all.end(),
                         "Controller GetError result: -16649 - SOURCE_OUT_OF_RANGE"),
              0);

    // A good reset: the next block is silence, the one after is rendered.
    EXPECT_EQ(lib->ResetSoundSource("room", 0, 0, 0, 0.5, 0, 1.0, 0, 0, 0, 4.0, 3.0, 4.0, 0.5, 0.5,
                                    0.5, 0.5, 0.5, 0.5, 0.05, 3),
              VM3D_RESULT_SUCCESS);
    std::vector<float> block(2 * kBlock, 0.5f);
    lib->ConvertSoundTo3D("room", block.data(), 2 * kBlock);
    EXPECT_EQ(block, std::vector<float>(2 * kBlock, 0.0f));
    block.assign(2 * kBlock, 0.5f);
    lib->ConvertSoundTo3D("room", block.data(), 2 * kBlock);
    EXPECT_NE(block, std::vector<float>(2 * kBlock, 0.5f));
    EXPECT_NE(block, std::vector<float>(2 * kBlock, 0.0f));
}

// A start with another data set of the same shape: each fast source renders
// its own listener's set, and each set's spectrum cache goes with its last
// fast source.
TEST_F(Exports, FastSourcesRenderTheDataSetOfTheirOwnListener)
{
    ASSERT_TRUE(
        vm3d_test::write_host_hrtf_file(folder.file("other.bin"), {48000}, kHrirLength, 0.12));
    auto render = [&](const char* tag) {
        lib->UpdateSourcePosition(tag, 0, 0, 0, 1.0, 0.0, 2.0, 0, 0, 0, 1, 0, 0, 0);
        std::vector<float> buffer(2 * kBlock);
        for (uint32_t i = 0; i < kBlock; ++i)
            buffer[2 * i] = (i % 16) < 8 ? 0.5f : -0.25f;
        EXPECT_EQ(lib->ConvertSoundTo3D(tag, buffer.data(), 2 * kBlock), VM3D_RESULT_SUCCESS)
            << tag;
        return buffer;
    };
    // Each set alone.
    std::vector<float> alone[2];
    const char* files[2] = {"set.bin", "other.bin"};
    for (int k = 0; k < 2; ++k) {
        setup(4, files[k], 0);
        ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
        ASSERT_EQ(add_room("alone", 1), VM3D_RESULT_SUCCESS);
        alone[k] = render("alone");
        lib->Shutdown3DSoundEngine();
    }
    ASSERT_NE(alone[0], alone[1]);

    setup(4, "set.bin");
    ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
    ASSERT_EQ(add_room("keep", 1), VM3D_RESULT_SUCCESS);
    lib->SetPersonalization("other.bin", 0.0875, 0.2, 0.01);
    ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
    ASSERT_EQ(add_room("new", 1), VM3D_RESULT_SUCCESS);
    EXPECT_EQ(render("keep"), alone[0]);
    EXPECT_EQ(render("new"), alone[1]);
    lib->Shutdown3DSoundEngine();
    const std::vector<std::string> messages = log();
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "luSource: dtor _luengine_cleanup_hrtf_hash called."),
              2);
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "luSource: dtor _luengine_cleanup_hrtf_hash completed."),
              2);
}

// A listener lying on its side: the unit quaternion of a quarter roll, in
// double and normalised in single precision, is a pose like any other, and
// its blocks are rendered into both ears rather than passed on (which would
// leave the right channel as the silent input's).
TEST_F(Exports, ListenerAtAQuarterRollRendersBothEars)
{
    setup(4, "set.bin", 0);
    ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
    const double h = std::sqrt(0.5);
    const float w = 0x1.6a0bcp-1f, z = 0x1.6a081p-1f;  // see PoseMapping
    struct Case {
        const char* tag;
        uint8_t fast;
        double q[4];
    };
    const Case cases[] = {{"room", 0, {h, 0, 0, h}},
                          {"fast", 1, {h, 0, 0, h}},
                          {"room_float", 0, {w, 0, 0, z}},
                          {"fast_float", 1, {w, 0, 0, -z}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        ASSERT_EQ(add_room(c.tag, c.fast), VM3D_RESULT_SUCCESS);
        double right_energy = 0.0;
        for (int b = 0; b < 4; ++b) {
            lib->UpdateSourcePosition(c.tag, 0, 0, 0, 1.0, 0.0, 2.0, 0, 0, 0, c.q[0], c.q[1],
                                      c.q[2], c.q[3]);
            std::vector<float> block(2 * kBlock, 0.0f);
            for (uint32_t i = 0; i < kBlock; ++i)
                block[2 * i] = (i % 16) < 8 ? 0.5f : -0.25f;
            ASSERT_EQ(lib->ConvertSoundTo3D(c.tag, block.data(), 2 * kBlock), VM3D_RESULT_SUCCESS);
            for (uint32_t i = 0; i < kBlock; ++i) {
                ASSERT_TRUE(std::isfinite(block[2 * i]) && std::isfinite(block[2 * i + 1]));
                right_energy += static_cast<double>(block[2 * i + 1]) * block[2 * i + 1];
            }
        }
        EXPECT_GT(right_energy, 1e-6);
    }
}

// A game that changes its personalization starts again without a shutdown:
// a replaced listener and its data set are freed once no source renders with
// them, at once when none does, else with the last of its sources. (That its
// fast sources render its own set until then is
// FastSourcesRenderTheDataSetOfTheirOwnListener.)
TEST_F(Exports, ReplacedListenersAreFreedOnceNoSourceRendersWithThem)
{
    // A set of a few megabytes once loaded.
    ASSERT_TRUE(vm3d_test::write_host_hrtf_file(folder.file("large.bin"), {48000}, kHrirLength,
                                                0.0875, 7.5));
    constexpr int kStarts = 20;
    const struct {
        const char* what;
        bool sources;
    } cases[] = {{"no source on the old listeners", false},
                 {"a source on each old listener until the next start", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setup(4, "large.bin", 0);
        const size_t before = vm3d_test::heap_bytes_in_use();
        ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
        const size_t one_set = vm3d_test::heap_bytes_in_use() - before;
        ASSERT_GT(one_set, size_t{1} << 20);
        // What a fast source adds: its spectrum cache of the set.
        size_t one_source = 0;
        std::string previous;
        for (int start = 1; start <= kStarts; ++start) {
            const std::string tag = "fast" + std::to_string(start);
            if (c.sources) {
                const size_t without = vm3d_test::heap_bytes_in_use();
                ASSERT_EQ(add_room(tag.c_str(), 1), VM3D_RESULT_SUCCESS);
                if (start == 1)
                    one_source = vm3d_test::heap_bytes_in_use() - without;
            }
            if (start == kStarts)
                break;
            lib->SetPersonalization("large.bin", 0.0875, 0.2, 0.01);
            ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
            if (c.sources) {
                // The source on the replaced listener renders until it goes.
                std::vector<float> block(2 * kBlock, 0.25f);
                EXPECT_EQ(lib->ConvertSoundTo3D(tag.c_str(), block.data(), 2 * kBlock),
                          VM3D_RESULT_SUCCESS);
                if (!previous.empty())
                    lib->DestroySource(previous.c_str());
                previous = tag;
            }
        }
        const size_t after = vm3d_test::heap_bytes_in_use();
        // The current listener and, with sources, the one before it and the
        // two sources; never a set for each start.
        const size_t one = one_set + one_source;
        EXPECT_LT(after - before, 3 * one)
            << "one set and its source: " << one << " bytes, grew by " << (after - before)
            << " over " << kStarts << " starts";
        lib->Shutdown3DSoundEngine();
    }
}

// The range query answers the stored failure, not the pose: a pose that
// leaves the room stores nothing (its blocks fail the unstored input step and
// pass through), while a step that stores SOURCE_OUT_OF_RANGE is reported
// until another failure replaces it.
TEST_F(Exports, RangeQueryTellsWhatWasStoredNotWhereTheSourceIs)
{
    setup(4);
    ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
    ASSERT_EQ(add_room("walker"), VM3D_RESULT_SUCCESS);
    std::vector<float> block(2 * kBlock, 0.25f);
    const std::vector<float> input = block;

    // 10 to the right of the centre of a room 6 across.
    lib->UpdateSourcePosition("walker", 0, 0, 0, 10.0, 0, 0, 0, 0, 0, 1, 0, 0, 0);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(lib->ConvertSoundTo3D("walker", block.data(), 2 * kBlock), VM3D_RESULT_SUCCESS);
        EXPECT_EQ(block, input);
    }
    EXPECT_EQ(lib->IsSourceInRange("walker"), VM3D_RESULT_SUCCESS);
    EXPECT_EQ(log().back(), "luSource: ProcessSoundBuffer setting up so no sound!");

    // A reset into a room that holds the new position: the release of the old
    // room refuses the pose that left it, which is stored; the new room is
    // live without a silent block.
    EXPECT_EQ(lib->ResetSoundSource("walker", 0, 0, 0, 1.0, 0, 1.0, 0, 0, 0, 6.0, 3.0, 8.0, 0.5,
                                    0.5, 0.5, 0.5, 0.5, 0.5, 0.05, 3),
              VM3D_RESULT_SUCCESS);
    EXPECT_EQ(lib->IsSourceInRange("walker"), VM3D_RESULT_OUT_OF_RANGE);
    EXPECT_EQ(lib->ConvertSoundTo3D("walker", block.data(), 2 * kBlock), VM3D_RESULT_OUT_OF_RANGE);
    EXPECT_NE(block, input);
    EXPECT_NE(block, std::vector<float>(2 * kBlock, 0.0f));

    // A later stored failure replaces it: a block of the wrong length.
    block = input;
    EXPECT_EQ(lib->ConvertSoundTo3D("walker", block.data(), 2 * kBlock + 2),
              VM3D_RESULT_INVALID_PARAMETER);
    EXPECT_EQ(block, input);
    EXPECT_EQ(lib->IsSourceInRange("walker"), VM3D_RESULT_SUCCESS);
    EXPECT_EQ(lib->ConvertSoundTo3D("walker", block.data(), 2 * kBlock),
              VM3D_RESULT_INVALID_PARAMETER);

    // The starting pose lies 0.75 right of and 1 ahead of the centre: a room
    // 1 across cannot hold it, and the preparation stores that.
    EXPECT_EQ(lib->SetSoundSource("narrow", 1.0, 3.0, 8.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 0.5,
                                  50.0, 0.05, 3, 0, 0),
              VM3D_RESULT_OUT_OF_RANGE);
    EXPECT_EQ(lib->IsSourceInRange("narrow"), VM3D_RESULT_OUT_OF_RANGE);
    EXPECT_EQ(lib->SetSoundSource("shallow", 6.0, 3.0, 1.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 0.5,
                                  50.0, 0.05, 3, 0, 0),
              VM3D_RESULT_OUT_OF_RANGE);
    EXPECT_EQ(lib->SetSoundSource("fits", 1.5, 0.1, 2.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 0.5,
                                  50.0, 0.05, 3, 0, 0),
              VM3D_RESULT_SUCCESS);
}

TEST_F(Exports, SecondSetUpKeepsTheFirstLoggerAndController)
{
    setup(4);
    const std::string other_log = folder.file("other.log");
    lib->Setup(1.0, 2.0, 3.0, 0.5, 0, 512, 1, 44100, "/elsewhere/", "set.bin", "",
               other_log.c_str());
    ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);  // the first folder and type
    ASSERT_EQ(add_room("room"), VM3D_RESULT_SUCCESS);
    auto* room = static_cast<luSource*>(lib->GetSoundSourcePtr("room"));
    EXPECT_EQ(room->_block_length, kBlock);
    EXPECT_EQ(room->_unit_scale, 1.0);
    // Head radius, torso radius and neck gap from the second call's order.
    EXPECT_EQ(room->_listener->_hrtf.head_radius, 1.0);
    EXPECT_EQ(room->_listener->_hrtf.neck_gap, 2.0);
    EXPECT_EQ(room->_listener->_hrtf.torso_radius, 3.0);
    EXPECT_FALSE(std::ifstream(other_log).good());
}

TEST_F(Exports, InitInstallsANewLoggerAndControllerUntilShutdown)
{
    setup(4);
    ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
    ASSERT_EQ(add_room("old"), VM3D_RESULT_SUCCESS);
    const std::string second_log = folder.file("second.log");
    lib->Init3DSoundEngine(folder.path().c_str(), 3, "", kBlock, kRate, 1, second_log.c_str(), 1.0);
    EXPECT_EQ(lib->GetSoundSourcePtr("old"), nullptr);  // the new controller has no sources
    lib->SetPersonalization("set.bin", 0.09, 0.2, 0.01);
    ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
    ASSERT_EQ(add_room("new"), VM3D_RESULT_SUCCESS);
    lib->Shutdown3DSoundEngine();
    const std::vector<std::string> second = vm3d_test::read_log_messages(second_log);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.front(), "_vm3dInit3DSoundEngine - Creating controller");
    EXPECT_EQ(second.back(), "***** Vellamore3D_luEngine shutdown completed. ****");
    // The replaced controller's source was destroyed at shutdown, into its own log.
    const std::vector<std::string> first = log();
    EXPECT_EQ(std::count(first.begin(), first.end(), "luSource dtor completed."), 1);
}

TEST_F(Exports, MemoryImageIsCopiedAtStart)
{
    lib->Init3DSoundEngine(folder.path().c_str(), 5, "", kBlock, kRate, 1, log_path.c_str(), 1.0);
    std::vector<uint8_t> image = vm3d_test::host_hrtf_image({48000}, kHrirLength);
    lib->SetPersonalization_WwiseAndroid(image.data(), static_cast<uint32_t>(image.size()), 0.09,
                                         0.2, 0.01);
    ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
    std::fill(image.begin(), image.end(), 0);  // the host may release its image now
    EXPECT_GT(lib->QueryListenerAvailMem(), 0u);
    ASSERT_EQ(lib->StartListener(nullptr), VM3D_RESULT_SUCCESS);
    ASSERT_EQ(add_room("room"), VM3D_RESULT_SUCCESS);
    EXPECT_EQ(lib->StartSource("room", nullptr), VM3D_RESULT_SUCCESS);
}

// The caller may free its image once a start has returned: a later start
// does not read it again, and finds no image until the next personalization.
TEST_F(Exports, MemoryImageIsReadByOneStartOnly)
{
    lib->Init3DSoundEngine(folder.path().c_str(), 5, "", kBlock, kRate, 0, "", 1.0);
    auto image =
        std::make_unique<std::vector<uint8_t>>(vm3d_test::host_hrtf_image({48000}, kHrirLength));
    lib->SetPersonalization_WwiseAndroid(image->data(), static_cast<uint32_t>(image->size()), 0.09,
                                         0.2, 0.01);
    ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
    image.reset();
    EXPECT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_HRTF_IFAILURE);
    const std::vector<uint8_t> again = vm3d_test::host_hrtf_image({48000}, kHrirLength);
    lib->SetPersonalization_WwiseAndroid(again.data(), static_cast<uint32_t>(again.size()), 0.09,
                                         0.2, 0.01);
    ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
    EXPECT_EQ(lib->StartListener(nullptr), VM3D_RESULT_SUCCESS);
}

TEST_F(Exports, PoseExportsRouteByTagAndEngineType)
{
    setup(3);
    ASSERT_EQ(lib->Start3DSoundEngine(), VM3D_RESULT_SUCCESS);
    const char* tags[] = {"butterfly3", "butterfly", "butterfly30", "Butterfly3"};
    for (const char* tag : tags) {
        ASSERT_EQ(add_room(tag), VM3D_RESULT_SUCCESS);
        // Stored for the ordinary engine-type-3 path: origin (1, 0, 0), facing ahead.
        lib->UpdateListenerOrientation(tag, 1, 0, 0, 0, 1, 0, 0);
        lib->SetVolume(tag, 0.5f);
        // The call's own origin (0, 0, 0) and a quarter turn.
        lib->UpdateSourcePosition(tag, 0, 0, 0, 2.0, 0.0, 1.0, 0, 0, 0,
                                  std::cos(0.7853981633974483), 0, std::sin(0.7853981633974483), 0);
    }
    struct Case {
        const char* tag;
        double source[3];
        double listener[3];
        double yaw;
    };
    const Case cases[] = {
        {"butterfly3", {2.0, -1.0, 0.0}, {0, 0, 0}, 1.5707963267948966},
        {"butterfly", {1.0, -1.0, 0.0}, {-1.0 + kOffset[0], kOffset[1], kOffset[2]}, 0.0},
        {"butterfly30", {1.0, -1.0, 0.0}, {-1.0 + kOffset[0], kOffset[1], kOffset[2]}, 0.0},
        {"Butterfly3", {1.0, -1.0, 0.0}, {-1.0 + kOffset[0], kOffset[1], kOffset[2]}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        auto* source = static_cast<luSource*>(lib->GetSoundSourcePtr(c.tag));
        ASSERT_NE(source, nullptr);
        const geometry_block& g = source->_params.geometry;
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(g.source_position[axis], c.source[axis], 1e-12);
            EXPECT_NEAR(g.listener_position[axis], c.listener[axis], 1e-12);
        }
        EXPECT_NEAR(g.listener_orientation[0], c.yaw, 1e-12);
        EXPECT_EQ(source->_volume, 0.5f);
        EXPECT_EQ(source->_frame_origin[0], 1.0);
        EXPECT_EQ(source->_listener_quaternion[0], 1.0);
    }
}

}  // namespace
