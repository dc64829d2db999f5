/*
 * Drives luController as a host does: set the personalization, create the listener, create sources
 * by tag, then query errors and destroy. ControllerHost supplies a folder with a data set, a
 * logger and a controller, and the tests read the controller's public members and its log to see
 * what a call did. Sources are built on the controller's current listener, so a listener has to be
 * created before the first source. The log is checked in slices, each holding what was written
 * since the last look.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/logger.h"
#include "host/lu_controller.h"
#include "host/lu_listener.h"
#include "host/lu_source.h"
#include "tests/support/host_fixtures.h"
#include "vellamore3d/engine.h"
#include "vellamore3d/vellamore3d.h"

namespace {

// Members are destroyed in reverse order of declaration: the controller goes before the logger it
// points to, and the folder with the log file goes last.
struct ControllerHost {
    // With the default type 4 the data set is loaded when the listener is created, so tests can
    // add sources without a start; the test that passes type 0 has to start listener and source
    // itself.
    explicit ControllerHost(uint32_t type = 4, double scale = 1.0)
    {
        log_path = folder.file("log.txt");
        vm3d_test::write_host_hrtf_file(folder.file("set.bin"), {48000}, 256);
        logger = std::make_unique<Logger>(log_path.c_str(), 1);
        controller = std::make_unique<luController>(folder.path().c_str(), type, 256, 48000, scale,
                                                    logger.get());
        controller->SetPersonalization("set.bin", 0.1, 0.2, 0.3);
    }
    // Runs before the members are released, so the logger can still take the messages written
    // while the sources are destroyed.
    ~ControllerHost()
    {
        controller->DestroyListener();
        controller->DestroySources();
    }
    // Returns the host's result code of the creation. Listener and engine type are read from the
    // controller at the call, so a source added after a second CreateListener would use the new
    // listener.
    int32_t add(const std::string& tag, uint8_t fast = 0)
    {
        return controller->CreateSource(tag, 5.0, 3.0, 6.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 50.0,
                                        0.05, 3, controller->_listener, controller->_engine_type,
                                        fast, 0);
    }
    // Returns the messages logged since the previous call and moves the mark to the end. The whole
    // file is read again each time, which relies on the log only growing: with 5 messages seen and
    // 8 in the file, the last 3 come back.
    std::vector<std::string> fresh_log()
    {
        const std::vector<std::string> all = vm3d_test::read_log_messages(log_path);
        std::vector<std::string> fresh(all.begin() + static_cast<long>(seen), all.end());
        seen = all.size();
        return fresh;
    }
    vm3d_test::ScratchFolder folder;
    std::string log_path;
    std::unique_ptr<Logger> logger;
    std::unique_ptr<luController> controller;
    size_t seen = 0;
};

TEST(Controller, SourcesAreDestroyedInByteWiseTagOrder)
{
    ControllerHost host;
    host.controller->CreateListener();
    // In byte order "B" (0x42) comes before "a" (0x61), and "a" before "ab" as its prefix, so
    // neither creation order nor a case-blind order would pass.
    for (const char* tag : {"b", "a", "ab", "B"})
        ASSERT_EQ(host.add(tag), VM3D_RESULT_SUCCESS);
    std::vector<std::string> names;
    for (const auto& entry : host.controller->SourceMap)
        names.push_back(entry.second->_name);
    // ProcessID by creation: b 0, a 1, ab 2, B 3; destroyed as B, a, ab, b.
    EXPECT_EQ(names, (std::vector<std::string>{"ProcessID_3", "ProcessID_1", "ProcessID_2",
                                               "ProcessID_0"}));
    // Drops the creation messages, so that only those of the destruction are searched.
    host.fresh_log();
    host.controller->DestroySources();
    std::vector<std::string> destroyed;
    // Other messages may stand between these; the prefix is 18 characters long and the source's
    // name follows it.
    for (const std::string& line : host.fresh_log())
        if (line.rfind("luSource dtor on: ", 0) == 0)
            destroyed.push_back(line.substr(18));
    EXPECT_EQ(destroyed, names);
    EXPECT_TRUE(host.controller->SourceMap.empty());
}

TEST(Controller, DestroySourceOfAMissingTagChangesNothing)
{
    ControllerHost host;
    host.controller->CreateListener();
    ASSERT_EQ(host.add("here"), VM3D_RESULT_SUCCESS);
    host.fresh_log();
    host.controller->DestroySource("there");
    EXPECT_EQ(host.fresh_log(),
              (std::vector<std::string>{
                  "Destroying Source: there", "Searching for SourceMap iterator.",
                  "SourceMap iterator does not exist.", "Destroying Source: there Completed"}));
    EXPECT_EQ(host.controller->SourceMap.size(), 1u);
    host.controller->DestroySource("here");
    const std::vector<std::string> log = host.fresh_log();
    ASSERT_GE(log.size(), 4u);
    // Only the third and the last two messages are compared, which leaves room for what the source
    // itself logs while it is destroyed.
    EXPECT_EQ(log[2], "Found iterator");
    EXPECT_EQ(log[log.size() - 2], "Deleted iterator");
    EXPECT_EQ(log.back(), "Destroying Source: here Completed");
    EXPECT_TRUE(host.controller->SourceMap.empty());
}

TEST(Controller, GetErrorTranslatesTheStoredCodeAndLeavesIt)
{
    ControllerHost host;
    EXPECT_EQ(host.controller->GetError(0, ""), VM3D_RESULT_NO_OBJECT);  // no listener yet
    host.controller->CreateListener();
    ASSERT_EQ(host.add("s"), VM3D_RESULT_SUCCESS);
    luSource* source = host.controller->GetSource("s");
    host.fresh_log();
    struct Case {
        int32_t stored;
        int32_t host_code;
        std::vector<std::string> log;
    };
    // Of these codes only INVALID_PARAMETER is logged, with its raw value; SOURCE_OUT_OF_RANGE
    // becomes 50 silently.
    const std::vector<Case> cases = {
        {0, 100, {}},
        {SOURCE_OUT_OF_RANGE, 50, {}},
        {INVALID_PARAMETER, 603, {"Controller GetError result: -16641 - INVALID_PARAMETER"}},
    };
    for (const Case& c : cases) {
        source->_last_error = c.stored;
        for (int round = 0; round < 2; ++round) {  // read again, logged again
            EXPECT_EQ(host.controller->GetError(1, "s"), c.host_code);
            EXPECT_EQ(host.fresh_log(), c.log);
        }
        EXPECT_EQ(source->_last_error, c.stored);
    }
    // Selector 0 means the listener and 1 a source. 7 is neither and answers 100, although the
    // source still holds INVALID_PARAMETER from the last case.
    EXPECT_EQ(host.controller->GetError(7, "s"), 100);
    EXPECT_EQ(host.controller->GetError(1, "t"), VM3D_RESULT_NO_OBJECT);
    EXPECT_EQ(host.fresh_log(),
              std::vector<std::string>{"luController::GetSource could not find source: t"});
    // The listener's stored code translates the same way.
    host.controller->_listener->_last_error = HRTF_DATA_DAMAGE;
    EXPECT_EQ(host.controller->GetError(0, "ignored"), 620);
}

TEST(Controller, SecondListenerScalesAgainAndKeepsTheFirstAlive)
{
    // The scaled lengths are kept in the controller, so each CreateListener multiplies them once
    // more: 0.1 becomes 0.2 for the first listener and 0.4 for the second. Doubling is exact in
    // binary floating point, which is why the values can be compared with ==.
    ControllerHost host(0, 2.0);
    host.controller->CreateListener();
    luListener* first = host.controller->_listener;
    EXPECT_EQ(first->_hrtf.head_radius, 0.2);
    host.controller->StartListener(nullptr);
    ASSERT_EQ(host.controller->GetError(0, ""), 100);
    ASSERT_EQ(host.add("s"), VM3D_RESULT_SUCCESS);
    host.controller->GetSource("s")->StartSource(nullptr);
    host.controller->CreateListener();
    EXPECT_NE(host.controller->_listener, first);
    EXPECT_EQ(host.controller->_listener->_hrtf.head_radius, 0.4);
    EXPECT_EQ(host.controller->_listener->_hrtf.torso_radius, 0.8);
    EXPECT_EQ(host.controller->_listener->_hrtf.neck_gap, 1.2);
    // The first data set is still in use by the source.
    std::vector<float> block(512, 0.25f);
    // 512 samples are one block of 256 for two channels.
    host.controller->GetSource("s")->ProcessSoundBuffer(block.data(), 512);
    EXPECT_EQ(host.controller->GetError(1, "s"), 100);
    EXPECT_TRUE(hrtf_data_ready(&first->_hrtf));
}

TEST(Controller, SourcesOverAnUnloadedDataSetFailButKeepTheirTag)
{
    ControllerHost host;
    // Replaces the file name the fixture has set; it is read when the listener is created, so the
    // order of these two calls matters.
    host.controller->SetPersonalization("absent.bin", 0.1, 0.2, 0.3);
    host.controller->CreateListener();
    EXPECT_EQ(host.controller->GetError(0, ""), 606);
    host.fresh_log();
    EXPECT_EQ(host.add("s"), 623);
    const std::vector<std::string> log = host.fresh_log();
    EXPECT_EQ(log.back(), "Controller: Created Sound Source: s result: 623");
    // A failed creation still leaves an entry under its tag, through which the host can reach the
    // source.
    EXPECT_NE(host.controller->GetSource("s"), nullptr);
}

}  // namespace
