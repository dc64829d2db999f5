#include "engine/render/complex_mac.h"

#include "engine/render/complex_mac_kernels.h"

/* The widest build the processor and the operating system support, chosen on
 * the first call. Every build gives the same results. */
static int32_t use_avx(void)
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") ? 1 : 0;
}

void complex_mac_conj(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* acc,
                      int32_t n)
{
    static const complex_mac_kernel kernel =
        use_avx() ? complex_mac_conj_avx : complex_mac_conj_sse2;
    kernel(a, b, acc, 4 * (n / 4));
}

void complex_mul_conj(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* out,
                      int32_t n)
{
    static const complex_mac_kernel kernel =
        use_avx() ? complex_mul_conj_avx : complex_mul_conj_sse2;
    kernel(a, b, out, 4 * (n / 4));
}
