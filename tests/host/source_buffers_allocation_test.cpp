// A source whose own sample buffers cannot be allocated stores
// MALLOC_FAILURE and never touches them.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "host/lu_source.h"
#include "tests/support/host_objects.h"
#include "vellamore3d/engine.h"

// This program's calloc passes through to the allocator it replaces (the
// sanitizer's when there is one, else the C library's) and, while armed,
// refuses the requests of one element count.
extern "C" void* __interceptor_calloc(size_t count, size_t size) __attribute__((weak));
extern "C" void* __libc_calloc(size_t count, size_t size);

namespace {
bool g_armed = false;
size_t g_fail_count = 0;
}  // namespace

extern "C" __attribute__((no_sanitize_address, no_sanitize_undefined)) void* calloc(size_t count,
                                                                                    size_t size)
{
    if (g_armed && count == g_fail_count && size == sizeof(float))
        return nullptr;
    return __interceptor_calloc ? __interceptor_calloc(count, size) : __libc_calloc(count, size);
}

namespace {

using vm3d_test::HostObjects;

TEST(SourceBuffers, RefusedAllocationIsStoredAndNothingIsPrepared)
{
    HostObjects host(0);
    // Block length 512: the input buffer is 1024 floats, the outputs 512 each.
    for (size_t refused : {size_t{1024}, size_t{512}}) {
        SCOPED_TRACE(refused);
        auto source = host.source(false, 512, 0);
        g_armed = true;
        g_fail_count = refused;
        source->StartSource(nullptr);
        g_armed = false;
        EXPECT_EQ(source->_last_error, MALLOC_FAILURE);
        EXPECT_EQ(source->_input, nullptr);
        EXPECT_EQ(source->_output_left, nullptr);
        EXPECT_EQ(source->_output_right, nullptr);
        EXPECT_EQ(source->_work.magic, 0u);
        std::vector<float> block(1024, 0.5f);
        source->ProcessSoundBuffer(block.data(), 1024);
        EXPECT_EQ(block, std::vector<float>(1024, 0.5f));
    }
    // Engine types 3 and 4 allocate at creation: the prepared work area is
    // released with the source.
    g_armed = true;
    g_fail_count = 512;
    auto created = host.source(true, 512, 4);
    g_armed = false;
    EXPECT_EQ(created->_last_error, MALLOC_FAILURE);
    EXPECT_EQ(created->_name, "");
    created.reset();
    EXPECT_TRUE(luSource::_shared_hashes.empty());
}

}  // namespace
