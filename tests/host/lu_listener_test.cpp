/*
 * Exercises luListener with data sets from files and from memory, and checks the stored error, the
 * log and whether the engine's data set is ready. A listener first obtains an image of the data,
 * then loads it either in the constructor or in StartListener, depending on the engine type, and
 * drops the image after the load attempt. A start or a query that comes after that therefore finds
 * no image and stores NULL_ARGUMENT. The file tests also fix which paths are opened at all and
 * which messages tell how far the constructor got.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/logger.h"
#include "host/lu_listener.h"
#include "tests/support/fifo_watchdog.h"
#include "tests/support/host_fixtures.h"
#include "vellamore3d/engine.h"

namespace {

using vm3d_test::ScratchFolder;

// Provides three data files: set.bin at 48000 Hz, set44.bin at 44100 Hz and empty.bin with no
// bytes. The listeners made here point to the logger, so the host has to outlive them; the tests
// declare it first for that reason.
struct ListenerHost {
    ListenerHost()
    {
        log_path = folder.file("log.txt");
        logger = std::make_unique<Logger>(log_path.c_str(), 1);
        vm3d_test::write_host_hrtf_file(folder.file("set.bin"), {48000}, 256);
        vm3d_test::write_host_hrtf_file(folder.file("set44.bin"), {44100}, 256);
        std::ofstream(folder.file("empty.bin")).close();
    }
    // Takes folder and name apart, because joining them is the listener's work. The three lengths
    // are fixed, and the tests compare them with the fields of _hrtf.
    std::unique_ptr<luListener> file(const std::string& folder_text, const char* name,
                                     uint32_t type, uint32_t rate = 48000)
    {
        return std::make_unique<luListener>(folder_text.c_str(), name, 0.09, 0.2, 0.01,
                                            logger.get(), rate, type);
    }
    std::vector<std::string> log() const { return vm3d_test::read_log_messages(log_path); }
    ScratchFolder folder;
    std::string log_path;
    std::unique_ptr<Logger> logger;
};

TEST(Listener, FileConstructorByEngineType)
{
    ListenerHost host;
    struct Case {
        const char* name;
        uint32_t type;
        int32_t error;        // after construction
        bool loaded;          // data set loaded at construction
        int32_t start_error;  // after StartListener
        uint32_t resample;
    };
    // Types 3 and 4 load in the constructor, so their start is the one that fails; types 0, 2 and
    // 6 wait for StartListener. Types 0 and 6 also resample, so set44.bin is accepted there, while
    // type 2 answers HRTF_FREQ_MISMATCH at the start and type 4 already at construction.
    const Case cases[] = {
        {"set.bin", 3, 0, true, NULL_ARGUMENT, 0},
        {"set.bin", 4, 0, true, NULL_ARGUMENT, 0},
        {"set.bin", 0, 0, false, 0, 1},
        {"set.bin", 2, 0, false, 0, 0},
        {"set44.bin", 2, 0, false, HRTF_FREQ_MISMATCH, 0},
        {"set44.bin", 0, 0, false, 0, 1},  // resampled to 48000
        {"set44.bin", 6, 0, false, 0, 1},
        // Without an image a start answers the engine's NULL_ARGUMENT.
        {"set44.bin", 4, HRTF_FREQ_MISMATCH, false, NULL_ARGUMENT, 0},
        {"absent.bin", 4, HRTF_OPEN_FAILURE, false, NULL_ARGUMENT, 0},
        {"empty.bin", 0, HRTF_IFAILURE, false, NULL_ARGUMENT, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type));
        auto listener = host.file(host.folder.path(), c.name, c.type);
        EXPECT_EQ(listener->_last_error, c.error);
        EXPECT_EQ(hrtf_data_ready(&listener->_hrtf) != 0, c.loaded);
        EXPECT_EQ(listener->_do_resample, c.resample);
        EXPECT_EQ(listener->_hrtf.head_radius, 0.09);
        EXPECT_EQ(listener->_hrtf.torso_radius, 0.2);
        EXPECT_EQ(listener->_hrtf.neck_gap, 0.01);
        EXPECT_EQ(listener->_hrtf.shadow_alpha_min, 0.1);
        EXPECT_EQ(listener->_hrtf.shadow_theta_min, 2.617993877991494);
        EXPECT_EQ(listener->_hrtf.torso_reflection_weight, 0.3);
        listener->StartListener(nullptr);
        // The start replaces the stored error: absent.bin goes from HRTF_OPEN_FAILURE to
        // NULL_ARGUMENT, so a caller has to read the constructor's code before starting.
        EXPECT_EQ(listener->_last_error, c.start_error);
        EXPECT_EQ(listener->_hrtf_image, nullptr);  // held only until the load attempt
        // A refused start leaves a data set that was loaded earlier in place, which is why the
        // loaded cases are checked here too. The rate is 48000 for set44.bin as well once it has
        // been resampled.
        if (c.start_error == 0 || c.loaded) {
            EXPECT_TRUE(hrtf_data_ready(&listener->_hrtf));
            EXPECT_EQ(listener->_hrtf.sample_rate, 48000);
        }
    }
}

TEST(Listener, PathIsJoinedAsItStands)
{
    ListenerHost host;
    std::string folder = host.folder.path();
    folder.pop_back();  // no trailing separator: "<folder>set.bin" names no file
    auto listener = host.file(folder, "set.bin", 4);
    EXPECT_EQ(listener->_last_error, HRTF_OPEN_FAILURE);
    EXPECT_EQ(host.log(), (std::vector<std::string>{
                              "luListener: ctor", "luListener hrtf path: " + folder + "set.bin"}));
    // With a null name the folder text alone is the path, so here it names the file itself.
    auto null_name = host.file(host.folder.path() + "set.bin", nullptr, 4);
    EXPECT_EQ(null_name->_last_error, 0);
}

TEST(Listener, LongPathIsHeldWhole)
{
    ListenerHost host;
    std::string dir = host.folder.path();
    // Each pass adds 51 characters and creates that one level, so the next pass finds its parent
    // folder.
    while (dir.size() < 300) {
        dir += std::string(50, 'p') + "/";
        std::filesystem::create_directory(dir);
    }
    std::filesystem::copy_file(host.folder.file("set.bin"), dir + "set.bin");
    // 7 is the length of "set.bin".
    ASSERT_GE(dir.size() + 7, 272u);
    auto listener = host.file(dir, "set.bin", 3);
    EXPECT_EQ(listener->_last_error, 0);
    EXPECT_TRUE(hrtf_data_ready(&listener->_hrtf));
}

TEST(Listener, EmptyFileLogsItsSteps)
{
    ListenerHost host;
    auto listener = host.file(host.folder.path(), "empty.bin", 4);
    // The file opens but yields no image, so the code differs from the HRTF_OPEN_FAILURE of a
    // missing file.
    EXPECT_EQ(listener->_last_error, HRTF_IFAILURE);
    const std::vector<std::string> expected = {
        "luListener: ctor", "luListener hrtf path: " + host.folder.file("empty.bin"),
        "luListener _do_resample: 0", "luListener: HRTF file seek error",
        "luListener: Failed to get hrtf file."};
    EXPECT_EQ(host.log(), expected);
}

TEST(Listener, OnlyARegularFileIsOpened)
{
    ListenerHost host;
    const std::string fifo = host.folder.file("pipe.bin");
    // Opening a FIFO for reading normally waits until a writer comes, so a listener that simply
    // opened the path would hang here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(fifo.c_str(), host.folder.file("pipe_link.bin").c_str()), 0);
    // A link to a regular file has to work, so the kind of file is judged by the link's target,
    // not by the link.
    ASSERT_EQ(
        symlink(host.folder.file("set.bin").c_str(), host.folder.file("set_link.bin").c_str()), 0);
    ASSERT_EQ(mkdir(host.folder.file("sub.bin").c_str(), 0755), 0);
    struct Case {
        const char* name;
        int32_t error;
    };
    // All but the link to set.bin fail as a missing file does: at the open
    // test, nothing read.
    const Case cases[] = {
        {"pipe.bin", HRTF_OPEN_FAILURE},
        {"pipe_link.bin", HRTF_OPEN_FAILURE},
        {"sub.bin", HRTF_OPEN_FAILURE},
        {"set_link.bin", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one log file; the count taken here marks where this case's messages
        // begin.
        const size_t before = host.log().size();
        std::unique_ptr<luListener> listener;
        // The construction runs inside the watchdog, which reports a wait on the FIFO as a failed
        // expectation. The listener is declared outside so that it can be examined afterwards.
        EXPECT_FALSE(vm3d_test::blocks_on_fifos({fifo}, [&] {
            listener = host.file(host.folder.path(), c.name, 4);
        })) << "waited on the FIFO";
        EXPECT_EQ(listener->_last_error, c.error);
        EXPECT_EQ(hrtf_data_ready(&listener->_hrtf) != 0, c.error == 0);
        if (c.error == 0)
            continue;
        const std::vector<std::string> all = host.log();
        // The log ends at the path. For a file that was opened, the _do_resample line would
        // follow, as the test of the empty file shows.
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
                  (std::vector<std::string>{"luListener: ctor",
                                            "luListener hrtf path: " + host.folder.file(c.name)}));
    }
}

TEST(Listener, MemoryImageIsCopiedAndQueriedBeforeLoading)
{
    ListenerHost host;
    std::vector<uint8_t> image = vm3d_test::host_hrtf_image({48000}, 256);
    const std::vector<uint8_t> kept = image;
    // Type 5 keeps the image until the start, which leaves time to query the size and provide the
    // memory. No file is involved.
    luListener listener("unused/", image.data(), static_cast<uint32_t>(image.size()), 0.09, 0.2,
                        0.01, host.logger.get(), 48000, 5);
    EXPECT_EQ(listener._last_error, 0);
    std::fill(image.begin(), image.end(), 0);  // the caller's image is no longer read
    // A stale error is planted so that the 0 found after the query must have been stored by the
    // query.
    listener._last_error = HRTF_DATA_DAMAGE;
    const uint32_t bytes = listener.QueryListenerAvailMem();
    EXPECT_GT(bytes, 0u);
    EXPECT_EQ(listener._last_error, 0);  // the one step that stores success
    // The data set is loaded into this block, which stays the caller's: owns_memory is 0
    // afterwards.
    std::vector<uint8_t> pool(bytes);
    listener.StartListener(pool.data());
    EXPECT_EQ(listener._last_error, 0);
    EXPECT_TRUE(hrtf_data_ready(&listener._hrtf));
    EXPECT_EQ(listener._hrtf.owns_memory, 0);
    // No image left: the query fails with the engine's code.
    EXPECT_EQ(listener.QueryListenerAvailMem(), 0u);
    EXPECT_EQ(listener._last_error, NULL_ARGUMENT);

    // An empty image is taken and refused by the engine's load.
    luListener empty("", image.data(), 0, 0.09, 0.2, 0.01, host.logger.get(), 48000, 5);
    // The pointer is valid and only the size is 0, so construction goes through and the failure
    // comes at the start. The null pointer below is already refused by the constructor, with
    // HRTF_IFAILURE.
    empty.StartListener(nullptr);
    EXPECT_EQ(empty._last_error, HRTF_READ_FAILURE);
    EXPECT_EQ(empty._hrtf_image, nullptr);

    luListener missing("", nullptr, 0, 0.09, 0.2, 0.01, host.logger.get(), 48000, 5);
    EXPECT_EQ(missing._last_error, HRTF_IFAILURE);
    EXPECT_EQ(host.log().back(), "luListener: Failed to get hrtf file.");
}

}  // namespace
