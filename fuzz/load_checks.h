#ifndef VM3D_FUZZ_LOAD_CHECKS_H
#define VM3D_FUZZ_LOAD_CHECKS_H
// What the loader and its size query must agree on for any image: the
// query's refusal is the loader's too; a load succeeds in the engine's own
// memory exactly when it succeeds in a pool of the reported size, with the
// same data, and never writes past that pool; a failed load keeps no magic
// and no array.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "vellamore3d/engine.h"

namespace vm3d_fuzz {

// Sets the harness loads: the query's figure bounds the arrays, and larger
// ones only cost time without reaching other code.
constexpr uint32_t kLargestLoadedSet = 16u << 20;

inline void expect_unloaded(const hrtf_data& set)
{
    VM3D_FUZZ_CHECK(set.magic != HRTF_DATA_MAGIC);
    VM3D_FUZZ_CHECK(!set.direction_grid && !set.elevations && !set.azimuths && !set.hrir_left &&
                    !set.hrir_right);
}

// With `load_accepted` false, an image that the query accepts is not
// loaded: a target passes false outside its costly share when the loads of
// accepted images are what costs (each converts the samples, and reads the
// grid too when the block holds one). A refused image is always loaded.
inline void check_load(const uint8_t* image, int32_t image_size, int32_t output_rate,
                       int32_t allow_resample, bool load_accepted)
{
    uint32_t size = 0;
    const int32_t query =
        _luengine_query_hrtf_mempool_size(image, image_size, output_rate, allow_resample, &size);
    if (query == ENGINE_SUCCESS && (!load_accepted || size > kLargestLoadedSet))
        return;

    hrtf_data own;
    std::memset(&own, 0, sizeof own);
    const int32_t loaded =
        _luengine_prepare_hrtf(image, image_size, output_rate, allow_resample, &own, nullptr);
    if (query != ENGINE_SUCCESS) {
        VM3D_FUZZ_CHECK(loaded != ENGINE_SUCCESS);
        expect_unloaded(own);
        return;
    }
    if (loaded != ENGINE_SUCCESS) {
        expect_unloaded(own);
    } else {
        VM3D_FUZZ_CHECK(own.magic == HRTF_DATA_MAGIC && own.owns_memory == 1);
        VM3D_FUZZ_CHECK(own.sample_rate == output_rate);
        VM3D_FUZZ_CHECK(own.direction_count >= 1 && own.hrir_length >= 1);
        VM3D_FUZZ_CHECK(own.cell_candidates >= 1 && own.cell_candidates <= 15);
        const uint64_t n = uint64_t(own.direction_count), l = uint64_t(own.hrir_length);
        VM3D_FUZZ_CHECK(size == 32 * n + 8 * n * l + 129600u * uint64_t(own.cell_candidates));
    }

    // A pool of exactly the reported size, 8-byte aligned: the sanitizer
    // sees any write past its end.
    uint8_t* pool = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    hrtf_data pooled;
    std::memset(&pooled, 0, sizeof pooled);
    const int32_t pooled_code =
        _luengine_prepare_hrtf(image, image_size, output_rate, allow_resample, &pooled, pool);
    VM3D_FUZZ_CHECK(pooled_code == loaded);
    if (pooled_code == ENGINE_SUCCESS) {
        VM3D_FUZZ_CHECK(pooled.owns_memory == 0);
        const size_t n = size_t(own.direction_count), l = size_t(own.hrir_length);
        for (size_t d = 0; d < n; ++d) {
            VM3D_FUZZ_CHECK(std::memcmp(own.hrir_left[d], pooled.hrir_left[d], 4 * l) == 0);
            VM3D_FUZZ_CHECK(std::memcmp(own.hrir_right[d], pooled.hrir_right[d], 4 * l) == 0);
        }
        VM3D_FUZZ_CHECK(std::memcmp(own.direction_grid, pooled.direction_grid,
                                    129600u * size_t(own.cell_candidates)) == 0);
        VM3D_FUZZ_CHECK(_luengine_cleanup_hrtf(&pooled) == ENGINE_SUCCESS);
    } else {
        expect_unloaded(pooled);
    }
    std::free(pool);
    if (loaded == ENGINE_SUCCESS)
        VM3D_FUZZ_CHECK(_luengine_cleanup_hrtf(&own) == ENGINE_SUCCESS);
}

// Output rates the targets load for: equal to common data rates, between
// two of them, and far from all.
inline int32_t output_rate_of(uint8_t choice)
{
    static const int32_t rates[] = {48000, 44100, 96000, 22050, 8000, 192000, 46050, 1000};
    return rates[choice % 8];
}

}  // namespace vm3d_fuzz

#endif
