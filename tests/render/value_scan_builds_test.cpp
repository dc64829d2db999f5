// Every build of the settings scans that the machine runs answers as a
// value-by-value test would, wherever the deciding value stands.
#include "engine/render/value_scan_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct Build {
    const char* name;
    value_scan_kernel any_nan;
    value_scan_kernel any_outside_unit;
};

// SSE2 is listed without a check because every x86-64 processor has it. The AVX kernels would stop
// the test with an illegal instruction on a processor that lacks them.
std::vector<Build> builds()
{
    std::vector<Build> list = {{"sse2", any_nan_sse2, any_outside_unit_sse2}};
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx"))
        list.push_back({"avx", any_nan_avx, any_outside_unit_avx});
    return list;
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kSignallingNaN = std::numeric_limits<double>::signaling_NaN();

TEST(ValueScanBuilds, NotANumberFoundWherever)
{
    // numbers of every kind around the one value that is not
    const double numbers[] = {0.0, -0.0, 1.0, -1e300, kInf, -kInf, 5e-324, 0.5};
    // The negated NaN has the other sign bit, so a kernel that compared against one fixed bit
    // pattern would miss it.
    const double nans[] = {kNaN, -kNaN, kSignallingNaN};
    for (const Build& build : builds()) {
        SCOPED_TRACE(build.name);
        // Lengths stand on and beside multiples of 4 and 16, so the NaN also lands in what is left
        // after the last full vector: 437 is 27 times 16 plus 5. Length 0 must answer 0.
        for (int n : {0, 1, 3, 4, 5, 15, 16, 17, 31, 33, 437}) {
            std::vector<double> v(n);
            for (int i = 0; i < n; ++i)
                v[i] = numbers[i % 8];
            ASSERT_EQ(build.any_nan(v.data(), n), 0) << n;
            for (int at = 0; at < n; ++at)
                for (double nan : nans) {
                    const double kept = v[at];
                    v[at] = nan;
                    ASSERT_EQ(build.any_nan(v.data(), n), 1) << n << " at " << at;
                    v[at] = kept;
                }
        }
    }
}

TEST(ValueScanBuilds, OutsideTheUnitIntervalFoundWherever)
{
    // in range for the clamp: it leaves these as they are
    const double inside[] = {0.0, -0.0, 1.0, 0.5, 5e-324, kNaN, 0.9999999999999999};
    // The nearest doubles beyond both ends are here: -5e-324 just below zero and
    // 1.0000000000000002 just above 1. A kernel that flushed subnormals to zero would miss the
    // first.
    const double outside[] = {-5e-324, -0.2, 1.0000000000000002, 1.5, kInf, -kInf};
    for (const Build& build : builds()) {
        SCOPED_TRACE(build.name);
        // Every length is a multiple of 4, so this test says nothing about other lengths.
        for (int n : {4, 8, 12, 16, 20, 288}) {
            std::vector<double> v(n);
            for (int i = 0; i < n; ++i)
                v[i] = inside[i % 7];
            ASSERT_EQ(build.any_outside_unit(v.data(), n), 0) << n;
            for (int at = 0; at < n; ++at)
                for (double o : outside) {
                    const double kept = v[at];
                    v[at] = o;
                    ASSERT_EQ(build.any_outside_unit(v.data(), n), 1) << n << " at " << at;
                    v[at] = kept;
                }
        }
    }
}

}  // namespace
