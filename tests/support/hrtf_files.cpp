/*
 * Makes small HRTF blocks with repeatable contents, and wraps the engine's loading of an image in
 * an object that cleans up after itself. A block's samples come from a fixed-seed generator, while
 * its direction grid comes from a cache shared by all callers.
 */
#include "tests/support/hrtf_files.h"

#include <cstring>
#include <map>
#include <mutex>

#include "tools/hrtf_grid.h"

namespace vm3d_test {

vm3d_tools::HrtfBlockData small_block(int32_t sample_rate, int32_t hrir_length, int32_t candidates,
                                      float amplitude_scale)
{
    vm3d_tools::HrtfBlockData data;
    data.sample_rate = sample_rate;
    data.hrir_length = hrir_length;
    data.amplitude_scale = amplitude_scale;
    data.candidates = candidates;
    data.elevations = {0.0, 0.0, 0.0, 0.0, 90.0, -90.0};
    data.azimuths = {0.0, 90.0, 180.0, 270.0, 0.0, 0.0};
    uint32_t lcg = 12345;
    for (size_t d = 0; d < data.elevations.size(); ++d) {
        for (int32_t t = 0; t < hrir_length; ++t) {
            for (int ear = 0; ear < 2; ++ear) {
                lcg = lcg * 1664525u + 1013904223u;
                // The order is direction, then time, then ear: 256 samples per HRIR make 6 * 256 *
                // 2 = 3072 values.
                data.frames.push_back(static_cast<int16_t>(lcg >> 16));
            }
        }
    }
    // A length of zero leaves no frame to hold the two extremes.
    if (!data.frames.empty()) {
        data.frames[0] = -32768;
        data.frames[1] = 32767;
    }
    // The candidate count can be the whole key because the directions are fixed. The lock is held
    // through the build and the copy, so parallel callers do not build the same grid twice.
    static std::mutex mutex;
    static std::map<int32_t, std::vector<int16_t>> grids;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = grids.find(candidates);
    if (found == grids.end())
        found = grids
                    .emplace(candidates, vm3d_tools::build_direction_grid(
                                             data.elevations, data.azimuths, candidates))
                    .first;
    data.grid = found->second;
    return data;
}

LoadedSet::LoadedSet()
{
    // The destructor asks about readiness even when load was never called, so the record must hold
    // defined values.
    std::memset(&set_, 0, sizeof(set_));
}

LoadedSet::~LoadedSet()
{
    if (hrtf_data_ready(&set_))
        _luengine_cleanup_hrtf(&set_);
}

int32_t LoadedSet::load(const std::vector<uint8_t>& image, int32_t output_rate,
                        int32_t allow_resample, void* pool)
{
    return _luengine_prepare_hrtf(image.data(), static_cast<int32_t>(image.size()), output_rate,
                                  allow_resample, &set_, pool);
}

int32_t query_size(const std::vector<uint8_t>& image, int32_t output_rate, int32_t allow_resample,
                   uint32_t* size)
{
    return _luengine_query_hrtf_mempool_size(image.data(), static_cast<int32_t>(image.size()),
                                             output_rate, allow_resample, size);
}

}  // namespace vm3d_test
