// The loader and its size query on any bytes. The first byte picks the
// output rate (its low three bits) and whether resampling is allowed (bit
// 3); the rest is the image.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "fuzz/load_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vm3d_fuzz::FuzzInput in(data, size);
    const uint8_t config = in.byte();
    if (in.rest_size() > 0x7FFFFFFF)
        return 0;
    vm3d_fuzz::check_load(in.rest(), static_cast<int32_t>(in.rest_size()),
                          vm3d_fuzz::output_rate_of(config), (config >> 3) & 1);
    return 0;
}
