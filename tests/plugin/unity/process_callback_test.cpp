// Blocks through the effect's process callback, driven by a fake game engine
// over the shared library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/plugin/unity/fake_unity_host.h"
#include "tests/support/heap_usage.h"

namespace {

using namespace fake_unity;

// Out buffers are filled with this value beforehand, so a float that still holds it was not
// written; the tests take it that no input or rendered sample equals it.
constexpr float kSentinel = 7.0f;
// The longest block in these tests is 2 * kBlock frames of two channels, or 4 * kBlock floats; the
// last 16 show a write past the end.
constexpr size_t kOutFloats = 4 * kBlock + 16;  // room for the longest block and a guard
const float kNaN = std::numeric_limits<float>::quiet_NaN();

class ProcessCallback : public EngineSession {
protected:
    void SetUp() override
    {
        EngineSession::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so it has to be
        // checked here before the engine is used.
        if (HasFatalFailure())
            return;
        source_ = create_source("room", false);
        ASSERT_NE(source_, nullptr);
        const double origin[3] = {0, 0, 0};
        const double source_at[3] = {-1.0, 1.5, 2.0};
        listener_ = world_to_listener(1, origin);
        source_matrix_ = source_transform(source_at);
    }

    void TearDown() override
    {
        // Runs before the base teardown. An ID may be listed twice, or be unbound already by the
        // test or by its source's destruction; unbinding an absent ID does nothing.
        for (float id : bound_)
            lib_.unbind(id);
        EngineSession::TearDown();
    }

    // Binds through the library and notes the ID for TearDown. Tests that call lib_.bind directly
    // have to undo the binding themselves.
    void bind(float id, void* source)
    {
        lib_.bind(id, source);
        bound_.push_back(id);
    }

    // Runs one block of `length` frames; out starts as sentinels.
    std::vector<float> run(Instance& instance, uint32_t length, int32_t in_channels = 2,
                           int32_t out_channels = 2)
    {
        // The seed is fixed, so a test that calls test_block with the same two arguments gets the
        // very input used here and can compare it with the output.
        std::vector<float> in = test_block(2 * kBlock, 3);
        std::vector<float> out(kOutFloats, kSentinel);
        instance.set_matrices(listener_.data(), source_matrix_.data());
        // The callback answers 0 whatever becomes of the block, so tests tell the outcomes apart
        // by the contents of out alone.
        EXPECT_EQ(instance.process(in.data(), out.data(), length, in_channels, out_channels), 0);
        return out;
    }

    void* source_ = nullptr;
    std::vector<float> listener_;
    std::vector<float> source_matrix_;
    std::vector<float> bound_;
};

// Silence means zeros written over the whole block, unlike an unbound instance, which leaves out
// as it was. Apart from the fresh instance, a case makes the instance ready and then has one thing
// wrong, so that one condition must be enough to silence the block.
TEST_F(ProcessCallback, UnreadyOrMismatchedBlocksAreSilence)
{
    bind(4.0f, source_);
    // Without this binding, the "ID 1.0" case could not tell the default ID's rule from a failed
    // lookup.
    bind(1.0f, source_);  // the default ID is silence even when bound
    struct Case {
        const char* what;
        std::function<void(Instance&)> change;
        uint32_t length;
        int32_t in_channels;
        int32_t out_channels;
    };
    const Case cases[] = {
        {"fresh instance", [](Instance&) {}, kBlock, 2, 2},
        {"ready 0.999",
         [](Instance& i) {
             // make_ready comes first because the next call overrides the ready parameter it set.
             // The values just below and just above 1 show that only 1 itself counts as ready,
             // with no rounding or threshold.
             i.make_ready(4.0f);
             i.set(1, 0.999f);
         },
         kBlock, 2, 2},
        {"ready 1.001",
         [](Instance& i) {
             i.make_ready(4.0f);
             i.set(1, 1.001f);
         },
         kBlock, 2, 2},
        {"ready 0",
         [](Instance& i) {
             i.make_ready(4.0f);
             i.set(1, 0.0f);
         },
         kBlock, 2, 2},
        {"ID 1.0", [](Instance& i) { i.make_ready(1.0f); }, kBlock, 2, 2},
        {"ID NaN", [](Instance& i) { i.make_ready(kNaN); }, kBlock, 2, 2},
        {"mono input", [](Instance& i) { i.make_ready(4.0f); }, kBlock, 1, 2},
        {"mono output", [](Instance& i) { i.make_ready(4.0f); }, kBlock, 2, 1},
        {"six output channels", [](Instance& i) { i.make_ready(4.0f); }, kBlock / 4, 2, 6},
        {"host interface 0x010200",
         [](Instance& i) {
             i.make_ready(4.0f);
             write_at<uint32_t>(i.state(), kStateHostApiVersion, 0x010200);
         },
         kBlock, 2, 2},
        {"state of 79 bytes",
         [](Instance& i) {
             i.make_ready(4.0f);
             write_at<uint32_t>(i.state(), kStateStructureSize, 79);
         },
         kBlock, 2, 2},
        {"no spatializer data",
         [](Instance& i) {
             i.make_ready(4.0f);
             write_at<void*>(i.state(), kStateSpatializerData, nullptr);
         },
         kBlock, 2, 2},
        {"half a block", [](Instance& i) { i.make_ready(4.0f); }, kBlock / 2, 2, 2},
        {"two blocks", [](Instance& i) { i.make_ready(4.0f); }, 2 * kBlock, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance instance(definition_);
        c.change(instance);
        const std::vector<float> out = run(instance, c.length, c.in_channels, c.out_channels);
        // Counted with the case's own output channels: six channels at kBlock / 4 frames give 1.5
        // * kBlock zeros, mono output gives kBlock, and two stereo blocks give 4 * kBlock, which
        // leaves just the 16 guard floats.
        const size_t zeros = static_cast<size_t>(c.length) * c.out_channels;
        // One pass checks both sides of the boundary: the block is zero to its last float, and
        // nothing behind it was written.
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], i < zeros ? 0.0f : kSentinel) << "float " << i;
    }
}

TEST_F(ProcessCallback, UnboundOrToggledOffInstancesLeaveOutUntouched)
{
    bind(4.0f, source_);
    bind(8.0f, source_);
    // ID 8 has been in the map and left it, which has to look the same as ID 7, never bound at
    // all.
    lib_.unbind(8.0f);
    const struct {
        const char* what;
        float id;
        float toggle;
    } cases[] = {{"never bound", 7.0f, 1.0f},
                 {"unbound", 8.0f, 1.0f},
                 {"toggle 0", 4.0f, 0.0f},
                 {"toggle NaN", 4.0f, kNaN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Instance instance(definition_);
        instance.make_ready(c.id);
        // Replaces the toggle set by make_ready. ID 4 is bound to a working source, so in the last
        // two cases the toggle is the only reason to leave out alone.
        instance.set(2, c.toggle);
        for (float v : run(instance, kBlock))
            ASSERT_EQ(v, kSentinel);
    }
}

// Unordered with every key, a NaN key would pass for whichever binding the
// map's search meets.
TEST_F(ProcessCallback, NotANumberIdLeavesEveryBindingAsItWas)
{
    // The only key in the map, so a NaN that matched any key would hit this one. The steps call
    // lib_ directly, which keeps NaN out of bound_.
    bind(4.0f, source_);
    Instance instance(definition_);
    instance.make_ready(4.0f);
    const std::vector<float> in = test_block(2 * kBlock, 3);
    const struct {
        const char* what;
        std::function<void()> change;
    } steps[] = {{"bound to null", [&] { lib_.bind(kNaN, nullptr); }},
                 {"unbound", [&] { lib_.unbind(kNaN); }}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        testing::internal::CaptureStdout();
        const std::vector<float> out = run(instance, kBlock);
        std::fflush(stdout);
        // If the NaN call had set this binding to null, the block would print the line about a
        // NULL source; if it had removed the binding, out would be all sentinels and the check
        // below would fail.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        bool spatialized = false;
        // Rendered means different from the sentinel and from the input, since a block passed
        // through also overwrites the sentinels.
        for (size_t i = 0; i < 2 * kBlock; ++i)
            spatialized = spatialized || (out[i] != kSentinel && out[i] != in[i]);
        EXPECT_TRUE(spatialized);
    }
}

TEST_F(ProcessCallback, NullBindingPassesTheInputAndPrintsOneLinePerBlock)
{
    bind(5.0f, source_);
    bind(5.0f, nullptr);  // the second binding replaces the first
    Instance instance(definition_);
    instance.make_ready(5.0f);
    const std::vector<float> in = test_block(2 * kBlock, 3);
    testing::internal::CaptureStdout();
    std::vector<float> first = run(instance, kBlock);
    std::vector<float> second = run(instance, kBlock);
    // Empties the stdio buffer into the capture before it is read.
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The ID is printed with six decimals, so 5.0f reads 5.000000.
    const std::string line =
        "VM3D NAP AudioSource: 5.000000 is NULL. Skipping processing of audio buffer.\n";
    EXPECT_EQ(printed, line + line);
    for (const std::vector<float>* out : {&first, &second})
        for (size_t i = 0; i < out->size(); ++i)
            ASSERT_EQ((*out)[i], i < 2 * kBlock ? in[i] : kSentinel) << "float " << i;

    // Takes away the null binding. The instance then goes from passing its input on, with a line
    // printed, to leaving out untouched in silence: bound to null and not bound are different
    // states.
    lib_.unbind(5.0f);
    lib_.unbind(9.0f);  // absent: nothing happens
    testing::internal::CaptureStdout();
    for (float v : run(instance, kBlock))
        ASSERT_EQ(v, kSentinel);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A bound source renders what the same source renders through the flat
// interface for the same pose: the listener position comes from the listener
// matrix, the source position from the source matrix, the orientation and
// frame origin from what was stored in the source.
TEST_F(ProcessCallback, BoundSourceRendersAsTheFlatInterfaceDoes)
{
    const struct {
        const char* what;
        bool fast;
        double walls;  // reflections off: room renders carry no random path jitter
    } cases[] = {{"fast", true, 0.0}, {"room", false, 0.0}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string plugin_tag = std::string("plugin_") + c.what;
        const std::string reference_tag = std::string("reference_") + c.what;
        void* plugin_source = create_source(plugin_tag.c_str(), c.fast, c.walls);
        // A second source with the same settings, because rendering carries state from block to
        // block; feeding one source by both routes would mix their histories.
        ASSERT_NE(create_source(reference_tag.c_str(), c.fast, c.walls), nullptr);
        ASSERT_NE(plugin_source, nullptr);
        // Frame origin and a listener turned a quarter to the left, as the game stores them.
        const double q[4] = {std::sqrt(0.5), 0.0, std::sqrt(0.5), 0.0};
        const double e[3] = {0.5, 1.0, -0.5};
        for (const std::string* tag : {&plugin_tag, &reference_tag})
            exports_.UpdateListenerOrientation(tag->c_str(), q[0], q[1], q[2], q[3], e[0], e[1],
                                               e[2]);
        const float id = 20.0f + static_cast<float>(n++);
        bind(id, plugin_source);
        Instance instance(definition_);
        instance.make_ready(id);

        const double listener_at[3] = {1.0, 2.0, 1.0};
        const std::vector<float> listener = world_to_listener(1, listener_at);
        bool spatialized = false;
        for (uint32_t b = 0; b < 6; ++b) {
            // Moves from (-1, 1.5, 2) at block 0 to (0.25, 1.5, -0.5) at block 5. Steps of 0.25
            // and 0.5 are exact in float, so the trip through the matrix costs no precision and
            // the outputs can be compared exactly.
            const double source_at[3] = {-1.0 + 0.25 * b, 1.5, 2.0 - 0.5 * b};
            const std::vector<float> source = source_transform(source_at);
            std::vector<float> in = test_block(kBlock, 10 + b);
            std::vector<float> out(2 * kBlock, kSentinel);
            instance.set_matrices(listener.data(), source.data());
            ASSERT_EQ(instance.process(in.data(), out.data(), kBlock, 2, 2), 0);

            // The flat interface converts in place, so it works on a copy, and in stays available
            // for the spatialized check.
            std::vector<float> expected = in;
            exports_.UpdateSourcePosition(reference_tag.c_str(), 0, 0, 0, source_at[0],
                                          source_at[1], source_at[2], listener_at[0],
                                          listener_at[1], listener_at[2], 0, 0, 0, 0);
            // The size counts floats, both channels together, whereas process above takes frames.
            ASSERT_EQ(exports_.ConvertSoundTo3D(reference_tag.c_str(), expected.data(), 2 * kBlock),
                      VM3D_RESULT_SUCCESS);
            for (uint32_t i = 0; i < 2 * kBlock; ++i)
                ASSERT_EQ(out[i], expected[i]) << "block " << b << " float " << i;
            for (uint32_t i = 0; i < 2 * kBlock; ++i)
                spatialized = spatialized || (out[i] != in[i]);
        }
        // Equality alone would also hold if both routes had passed the input through unchanged.
        EXPECT_TRUE(spatialized);
    }
}

TEST_F(ProcessCallback, EngineFailurePassesTheInputThrough)
{
    bind(4.0f, source_);
    Instance instance(definition_);
    instance.make_ready(4.0f);
    const double outside[3] = {100.0, 1.5, 2.0};  // beyond the room's wall
    source_matrix_ = source_transform(outside);
    const std::vector<float> in = test_block(2 * kBlock, 3);
    const std::vector<float> out = run(instance, kBlock);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i < 2 * kBlock ? in[i] : kSentinel) << "float " << i;
}

// The game changes a bound source's occluder every frame: replaced records
// are freed once no block can read them, so the heap stays flat.
TEST_F(ProcessCallback, OccluderChangesOfABoundSourceKeepTheHeapFlat)
{
    bind(4.0f, source_);
    Instance instance(definition_);
    instance.make_ready(4.0f);
    // Four corners of three coordinates each, a 2 by 2 square in the plane where the second
    // coordinate is -2; SetOccluder is given the number of corners, not of floats.
    const float square[12] = {-1, -2, -1, 1, -2, -1, 1, -2, 1, -1, -2, 1};
    exports_.SetOccluder("room", square, 4);
    // The first occluder and the first block come before the measurement, so that what they
    // allocate once is not taken for growth.
    run(instance, kBlock);
    const size_t before = vm3d_test::heap_bytes_in_use();
    for (int change = 0; change < 20000; ++change) {
        exports_.SetOccluder("room", square, 4);
        // Blocks run at 200 of the 20000 changes, so about a hundred records are replaced between
        // one block and the next.
        if (change % 100 == 0)
            run(instance, kBlock);
    }
    const size_t after = vm3d_test::heap_bytes_in_use();
    // One MiB over 20000 changes is about 52 bytes a change, so keeping 53 bytes for each would
    // already fail. The unsigned difference is printed only on failure, when after is the larger.
    EXPECT_LT(after, before + (1u << 20)) << "grew by " << (after - before) << " bytes";
}

TEST_F(ProcessCallback, DestroyedSourceLosesItsBindings)
{
    void* doomed = create_source("doomed", false);
    ASSERT_NE(doomed, nullptr);
    // Two IDs on one source, so the destruction has to remove every binding to it and not just the
    // first one found. ID 4 belongs to another source and must survive.
    bind(6.0f, doomed);
    bind(6.5f, doomed);
    bind(4.0f, source_);
    exports_.DestroySource("doomed");

    const struct {
        float id;
        bool rendered;
    } cases[] = {{6.0f, false}, {6.5f, false}, {4.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Instance instance(definition_);
        instance.make_ready(c.id);
        const std::vector<float> out = run(instance, kBlock);
        // The guard floats keep the sentinel even in a rendered block, so a single changed float
        // is enough to count as rendered.
        bool untouched = true;
        for (float v : out)
            untouched = untouched && v == kSentinel;
        EXPECT_EQ(untouched, !c.rendered);
    }
}

}  // namespace
