#ifndef VM3D_TESTS_SUPPORT_HRTF_FILES_H
#define VM3D_TESTS_SUPPORT_HRTF_FILES_H

#include <cstdint>
#include <vector>

#include "tools/hrtf_writer.h"
#include "vellamore3d/engine.h"

namespace vm3d_test {

// Six directions (the four horizontal cardinal ones and both poles) with
// fixed 16-bit samples that include -32768 and 32767, at any rate, HRIR
// length and candidate count. The grid is built once per candidate count.
vm3d_tools::HrtfBlockData small_block(int32_t sample_rate, int32_t hrir_length,
                                      int32_t candidates = 1, float amplitude_scale = 1.0f);

// An hrtf_data that starts zeroed and is released on destruction when ready.
class LoadedSet {
public:
    LoadedSet();
    ~LoadedSet();
    LoadedSet(const LoadedSet&) = delete;
    LoadedSet& operator=(const LoadedSet&) = delete;

    // _luengine_prepare_hrtf on the whole image.
    int32_t load(const std::vector<uint8_t>& image, int32_t output_rate, int32_t allow_resample,
                 void* pool = nullptr);

    hrtf_data* get() { return &set_; }
    hrtf_data* operator->() { return &set_; }

private:
    hrtf_data set_;
};

// _luengine_query_hrtf_mempool_size on the whole image.
int32_t query_size(const std::vector<uint8_t>& image, int32_t output_rate, int32_t allow_resample,
                   uint32_t* size);

}  // namespace vm3d_test

#endif
