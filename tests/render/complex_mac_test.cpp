#include "engine/render/complex_mac.h"
#include "engine/render/complex_mac_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// acc[m] += a[m] conj(b[m]) (or acc[m] = a[m] conj(b[m]) without
// accumulate) written out term by term, one value at a time.
void naive_mac_conj(const std::vector<float>& a, const std::vector<float>& b,
                    std::vector<float>& acc, int count, bool accumulate = true)
{
    for (int m = 0; m < count; ++m) {
        const float ar = a[2 * m], ai = a[2 * m + 1], br = b[2 * m], bi = b[2 * m + 1];
        const float re = ar * br + ai * bi;
        const float im = br * ai - ar * bi;
        acc[2 * m] = accumulate ? acc[2 * m] + re : re;
        acc[2 * m + 1] = accumulate ? acc[2 * m + 1] + im : im;
    }
}

// The entry point and every instruction-set build the machine can run, each
// called with the n of the entry point (the builds take the rounded-down
// count themselves through it).
using Kernel = void (*)(const fftwf_complex*, const fftwf_complex*, fftwf_complex*, int32_t);

struct Build {
    const char* name;
    Kernel mac;  // accumulates
    Kernel mul;  // stores
};

template <Kernel K>
void with_count(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* acc, int32_t n)
{
    K(a, b, acc, 4 * (n / 4));
}

std::vector<Build> builds()
{
    std::vector<Build> list = {
        {"dispatched", complex_mac_conj, complex_mul_conj},
        {"sse2", with_count<complex_mac_conj_sse2>, with_count<complex_mul_conj_sse2>}};
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx"))
        list.push_back({"avx", with_count<complex_mac_conj_avx>, with_count<complex_mul_conj_avx>});
    return list;
}

// Every value below 4 (n / 4) matches the formula exactly (same roundings),
// accumulated or stored; the rest of acc, up to n and beyond, is left as it
// was. The arrays start one complex value past an aligned base too, so no
// alignment is assumed.
TEST(ComplexMacConj, MatchesFormulaExactlyAndStopsAtMultipleOfFour)
{
    struct Case {
        int n;
        int offset;  // complex values between the allocation and the arrays
    };
    const Case cases[] = {{0, 0}, {1, 0},  {3, 0},  {4, 0},  {5, 1},    {6, 0},   {7, 1},
                          {8, 1}, {10, 0}, {12, 1}, {15, 0}, {1026, 1}, {2048, 0}};
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-3.0f, 3.0f);
    struct Operation {
        std::string name;
        Kernel kernel;
        bool accumulate;
    };
    std::vector<Operation> operations;
    for (const Build& build : builds()) {
        operations.push_back({std::string(build.name) + " mac", build.mac, true});
        operations.push_back({std::string(build.name) + " mul", build.mul, false});
    }
    for (const Operation& op : operations) {
        for (const Case& c : cases) {
            SCOPED_TRACE(op.name);
            const int total = c.n + c.offset + 4;  // room past n to see stray writes
            std::vector<float> a(2 * total), b(2 * total), acc(2 * total);
            for (int i = 0; i < 2 * total; ++i) {
                a[i] = dist(gen);
                b[i] = dist(gen);
                acc[i] = dist(gen);
            }
            std::vector<float> a_off(a.begin() + 2 * c.offset, a.end());
            std::vector<float> b_off(b.begin() + 2 * c.offset, b.end());
            const std::vector<float> original = acc;
            std::vector<float> expected(acc.begin() + 2 * c.offset, acc.end());
            naive_mac_conj(a_off, b_off, expected, 4 * (c.n / 4), op.accumulate);

            const auto* pa = reinterpret_cast<const fftwf_complex*>(a.data()) + c.offset;
            const auto* pb = reinterpret_cast<const fftwf_complex*>(b.data()) + c.offset;
            auto* pacc = reinterpret_cast<fftwf_complex*>(acc.data()) + c.offset;
            op.kernel(pa, pb, pacc, c.n);

            for (int i = 0; i < 2 * c.offset; ++i)
                ASSERT_EQ(acc[i], original[i]) << "n " << c.n;
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(acc[2 * c.offset + i], expected[i])
                    << "n " << c.n << " offset " << c.offset << " float " << i;
        }
    }
}

// Repeated accumulation into one sum, as a renderer does over partitions.
TEST(ComplexMacConj, AccumulatesOverRepeatedCalls)
{
    const int n = 64;
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> acc(2 * n, 0.0f), expected(2 * n, 0.0f);
    for (int round = 0; round < 5; ++round) {
        const Build build = builds()[round % builds().size()];
        std::vector<float> a(2 * n), b(2 * n);
        for (int i = 0; i < 2 * n; ++i) {
            a[i] = dist(gen);
            b[i] = dist(gen);
        }
        naive_mac_conj(a, b, expected, n);
        build.mac(reinterpret_cast<const fftwf_complex*>(a.data()),
                  reinterpret_cast<const fftwf_complex*>(b.data()),
                  reinterpret_cast<fftwf_complex*>(acc.data()), n);
    }
    for (int i = 0; i < 2 * n; ++i)
        ASSERT_EQ(acc[i], expected[i]) << i;
}

// A hand-worked value: (1 + 2i) conj(3 + 4i) = (3 + 8) + (6 - 4)i = 11 + 2i.
TEST(ComplexMacConj, HandWorkedProduct)
{
    fftwf_complex a[4] = {{1, 2}, {0, 1}, {-1, 0}, {2, -3}};
    fftwf_complex b[4] = {{3, 4}, {0, 1}, {5, 7}, {1, 1}};
    fftwf_complex acc[4] = {{0, 0}, {10, 10}, {0, 0}, {0, 0}};
    complex_mac_conj(a, b, acc, 4);
    // i conj(i) = 1; (-1) conj(5 + 7i) = -5 + 7i; (2 - 3i)(1 - i) = -1 - 5i
    const float expected[4][2] = {{11, 2}, {11, 10}, {-5, 7}, {-1, -5}};
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(acc[m][0], expected[m][0]) << m;
        EXPECT_EQ(acc[m][1], expected[m][1]) << m;
    }
}

}  // namespace
