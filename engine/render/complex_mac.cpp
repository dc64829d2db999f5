#include "engine/render/complex_mac.h"

#include "engine/render/complex_mac_kernels.h"

/* The widest build the processor and the operating system support, chosen on
 * the first call. Every build gives the same results. */
static complex_mac_kernel choose_kernel(void)
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx"))
        return complex_mac_conj_avx;
    return complex_mac_conj_sse2;
}

void complex_mac_conj(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* acc,
                      int32_t n)
{
    static const complex_mac_kernel kernel = choose_kernel();
    kernel(a, b, acc, 4 * (n / 4));
}
