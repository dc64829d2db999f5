#ifndef VM3D_TESTS_SUPPORT_HOST_OBJECTS_H
#define VM3D_TESTS_SUPPORT_HOST_OBJECTS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/logger.h"
#include "host/lu_listener.h"
#include "host/lu_source.h"
#include "tests/support/host_fixtures.h"

namespace vm3d_test {

// A logger writing into a scratch folder and a listener whose data set (the
// writer's synthetic set at 48000 Hz, HRIRs of 256 samples) is loaded as
// engine types 3 and 4 load it, for host objects linked into the test.
struct HostObjects {
    explicit HostObjects(uint32_t engine_type = 4, int32_t hrir_length = 256);

    // A source over this listener and logger with the test's usual room:
    // 5 x 3 x 6 world units, wall factors 0.5 to 0.75, distances 0.5 to 50,
    // 0.05 s, support order 3.
    std::unique_ptr<luSource> source(bool fast, uint32_t block_length = 256,
                                     uint32_t engine_type = 4, double seconds = 0.05,
                                     int32_t support_order = 3, uint8_t overlap = 0);

    std::vector<std::string> log() const { return read_log_messages(log_path); }
    // The messages logged since the previous call of `fresh_log`.
    std::vector<std::string> fresh_log();

    ScratchFolder folder;
    std::string log_path;
    std::unique_ptr<Logger> logger;
    std::unique_ptr<luListener> listener;
    uint32_t engine_type;
    size_t seen = 0;
};

}  // namespace vm3d_test

#endif
