#ifndef VM3D_TESTS_SUPPORT_HOST_ORACLE_H
#define VM3D_TESTS_SUPPORT_HOST_ORACLE_H

#include <cstdint>

#include "vellamore3d/engine.h"

namespace vm3d_test {

// The settings a host source is expected to carry, written out field by field
// from the host's settings table (room mode, then the fast-mode overrides),
// for comparison with what the host layer fills.
struct HostSourceArgs {
    double room[3];  // world x across, y up, z ahead
    double walls[6];
    double min_distance;
    double max_distance;
    double seconds;
    int32_t support_order;
    uint32_t block_length;
    int32_t sample_rate;
    double scale;
    bool fast;
    bool overlap;
};
source_params expected_host_params(const HostSourceArgs& args);

// Every field of two settings records equal (pointers included); names the
// first that differs in *field.
bool same_params(const source_params& a, const source_params& b, const char** field);

}  // namespace vm3d_test

#endif
