// The process callback, its pose update included, allocates nothing with
// logging off, whatever the block's outcome: this program counts every
// allocation of the calling thread (counted_allocations.h) while the fake
// game engine runs a block.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "host/lu_source.h"
#include "tests/plugin/unity/fake_unity_host.h"
#include "tests/support/counted_allocations.h"

namespace {

using namespace fake_unity;
using vm3d_test::allocations_during;

constexpr float kSentinel = 7.0f;

// Each row runs `blocks` blocks of `length` frames on the instance bound to
// `id` and expects the input rendered, passed on or silence; `before` runs
// ahead of each block, uncounted (control calls). Rows run in order on one
// engine: a row may follow on from the state an earlier one left.
enum class Out { kRendered, kInput, kSilence, kUntouched };
struct Row {
    const char* what;
    float id;
    uint32_t length;
    Out out;
    std::function<void(int block)> before;
    int blocks = 4;
};

class ProcessCallbackAllocation : public EngineSession {};

TEST_F(ProcessCallbackAllocation, BlocksAllocateNothingWithLoggingOff)
{
    // EngineSession sets the engine up with logging off.
    struct Bound {
        const char* tag;
        bool fast;
        float id;
    };
    const Bound sources[] = {
        {"room", false, 2.0f},    {"outside", false, 3.0f},
        {"fast", true, 4.0f},     {"stored", false, 5.0f},
        {"closing", false, 6.0f}, {"a_room_source_with_a_long_tag", false, 7.0f}};
    std::vector<float> ids;
    for (const Bound& b : sources) {
        void* source = create_source(b.tag, b.fast);
        ASSERT_NE(source, nullptr) << b.tag;
        exports_.UpdateListenerOrientation(b.tag, 1, 0, 0, 0, 0, 0, 0);
        lib_.bind(b.id, source);
        ids.push_back(b.id);
    }
    const double origin[3] = {0, 0, 0};
    const double inside[3] = {1.0, 0.5, 2.0};
    const double beyond[3] = {100.0, 0.5, 2.0};
    std::vector<float> listener = world_to_listener(0, origin);
    std::vector<float> source_matrix = source_transform(inside);

    const Row rows[] = {
        {"in its room", 2.0f, kBlock, Out::kRendered, [&](int) {}},
        {"long tag, in its room", 7.0f, kBlock, Out::kRendered, [&](int) {}},
        {"outside its room", 3.0f, kBlock, Out::kInput,
         [&](int) { source_matrix = source_transform(beyond); }},
        {"fast, turning", 4.0f, kBlock, Out::kRendered,
         [&](int block) {
             // A quarter turn a block, in the listener matrix and in the
             // orientation stored for the pose update alike.
             source_matrix = source_transform(inside);
             listener = world_to_listener(block, origin);
             const double half = 0.25 * block * 3.14159265358979323846;
             exports_.UpdateListenerOrientation("fast", std::cos(half), 0, std::sin(half), 0, 0, 0,
                                                0);
         }},
        {"length other than the source's", 2.0f, kBlock / 2, Out::kSilence, [&](int) {}},
        {"after a stored failure", 5.0f, kBlock, Out::kRendered,
         [&](int block) {
             if (block != 0)
                 return;
             std::vector<float> refused(2 * kBlock + 2, 0.25f);
             EXPECT_EQ(exports_.ConvertSoundTo3D("stored", refused.data(), 2 * kBlock + 2),
                       VM3D_RESULT_INVALID_PARAMETER);
         }},
        {"shutting down", 6.0f, kBlock, Out::kInput,
         [&](int block) {
             // The shutdown's first step on each source, taken alone (this
             // program links the host objects the library is built from).
             if (block == 0)
                 static_cast<luSource*>(exports_.GetSoundSourcePtr("closing"))->BeginShutdown();
         }},
        // The shutdown stops every source's blocks and removes their
        // bindings: the instances are left as unbound ones.
        {"after the shutdown", 2.0f, kBlock, Out::kUntouched,
         [&](int block) {
             if (block == 0)
                 exports_.Shutdown3DSoundEngine();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Instance instance(definition_);
        instance.make_ready(row.id);
        long total = 0;
        for (int b = 0; b < row.blocks; ++b) {
            row.before(b);
            instance.set_matrices(listener.data(), source_matrix.data());
            std::vector<float> in = test_block(kBlock, 3 + b);
            std::vector<float> out(2 * kBlock, kSentinel);
            int32_t result = -1;
            total += allocations_during(
                [&] { result = instance.process(in.data(), out.data(), row.length, 2, 2); });
            EXPECT_EQ(result, 0);
            const size_t used = 2 * static_cast<size_t>(row.length);
            const std::vector<float> head(out.begin(), out.begin() + static_cast<long>(used));
            const std::vector<float> given(in.begin(), in.begin() + static_cast<long>(used));
            switch (row.out) {
            case Out::kRendered:
                EXPECT_NE(head, given) << "block " << b;
                break;
            case Out::kInput:
                EXPECT_EQ(head, given) << "block " << b;
                break;
            case Out::kSilence:
                EXPECT_EQ(head, std::vector<float>(used, 0.0f)) << "block " << b;
                break;
            case Out::kUntouched:
                EXPECT_EQ(head, std::vector<float>(used, kSentinel)) << "block " << b;
                break;
            }
        }
        EXPECT_EQ(total, 0) << "allocations in " << row.blocks << " blocks";
    }
    for (float id : ids)
        lib_.unbind(id);
}

}  // namespace
