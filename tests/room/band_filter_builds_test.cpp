// Every build of the band filter's tap design and filter that the machine
// runs gives exactly the f32 sums of the scalar formula, in its order.
#include "engine/room/band_filter_kernels.h"
#include "engine/room/band_shaping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Pairs a tap design with the basis layout it reads: rows[48 * k + b] when transposed is false,
// t[96 * b + k] when it is true.
struct Build {
    const char* name;
    band_taps_kernel taps;
    bool transposed;
    band_filter_kernel filter;
};

std::vector<Build> builds()
{
    std::vector<Build> list = {{"sse2", band_taps_sse2, false, band_filter_sse2}};
    __builtin_cpu_init();
    // The avx2 pair may be listed only after this check, as running its instructions on a CPU
    // without them would end the test program.
    if (__builtin_cpu_supports("avx2"))
        list.push_back({"avx2", band_taps_avx2, true, band_filter_avx2});
    return list;
}

std::vector<float> basis()
{
    std::vector<float> b(96 * 48);
    fill_band_basis(b.data());
    return b;
}

TEST(BandFilterBuilds, TransposedBasisHoldsTheSameValues)
{
    const std::vector<float> rows = basis();
    const float* t = band_basis_transposed();
    // For k = 2 and b = 3, t[290] must equal rows[99].
    for (int k = 0; k < 96; ++k)
        for (int b = 0; b < 48; ++b)
            ASSERT_EQ(t[96 * b + k], rows[48 * k + b]) << k << " " << b;
}

TEST(BandFilterBuilds, TapsAreTheAscendingBandSums)
{
    const std::vector<float> rows = basis();
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> gain(0.0, 1.0);
    for (int trial = 0; trial < 4; ++trial) {
        double gains[BAND_COUNT];
        for (double& g : gains)
            g = gain(gen);
        for (const Build& build : builds()) {
            SCOPED_TRACE(build.name);
            float taps[BAND_TAPS];
            // The 9.0 fill exposes a tap that the kernel leaves unwritten or adds onto instead of
            // setting.
            std::fill(taps, taps + BAND_TAPS, 9.0f);
            build.taps(gains, build.transposed ? band_basis_transposed() : rows.data(), taps);
            for (int k = 0; k < 96; ++k) {
                // Float addition is not associative, so the exact comparison holds only with a
                // float accumulator and ascending b.
                float sum = 0.0f;
                for (int b = 0; b < 48; ++b)
                    sum += static_cast<float>(gains[b]) * rows[48 * k + b];
                // Row k lands half a turn away: row 0 at tap 48, row 48 at tap 0, row 95 at tap
                // 47.
                ASSERT_EQ(taps[(k + 48) % 96], sum) << "k " << k;
            }
        }
    }
}

// Lengths below, at and past the 96 taps and the builds' blocks of outputs,
// with and without a partial last block; only `length` samples change.
TEST(BandFilterBuilds, FilterIsTheAscendingTapSumCutToLength)
{
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> taps(96), source(600);
    for (float& t : taps)
        t = value(gen);
    for (float& s : source)
        s = value(gen);
    for (const Build& build : builds()) {
        SCOPED_TRACE(build.name);
        for (int length : {1, 15, 16, 31, 32, 33, 95, 96, 97, 127, 128, 129, 171, 256, 511, 512}) {
            SCOPED_TRACE(length);
            // The kernel filters h in place, so the untouched source supplies the inputs for the
            // expected sums.
            std::vector<float> h = source, scratch(length, 5.0f);
            build.filter(h.data(), taps.data(), scratch.data(), length);
            for (int n = 0; n < length; ++n) {
                float sum = 0.0f;
                // Samples before the start count as zero: output 2 uses taps 0 to 2, and from
                // output 95 on all 96 take part.
                for (int m = 0; m <= std::min(95, n); ++m)
                    sum += source[n - m] * taps[m];
                ASSERT_EQ(h[n], sum) << n;
            }
            for (size_t n = length; n < h.size(); ++n)
                ASSERT_EQ(h[n], source[n]) << n;
        }
    }
}

}  // namespace
