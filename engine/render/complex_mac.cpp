#include "engine/render/complex_mac.h"

#include "engine/common/isa_level.h"
#include "engine/render/complex_mac_kernels.h"

/* The builds side by side, one per instruction set; each gives the same
 * results bit for bit as the scalar formula. */
typedef struct complex_mac_build {
    complex_mac_kernel mac_conj;
    complex_mac_kernel mul_conj;
} complex_mac_build;

static const complex_mac_build SSE2_BUILD = {complex_mac_conj_sse2, complex_mul_conj_sse2};
static const complex_mac_build AVX_BUILD = {complex_mac_conj_avx, complex_mul_conj_avx};

/* The widest build the processor and the operating system support (or
 * VM3D_ISA allows). */
static const complex_mac_build* choose_build(void)
{
    return isa_level() >= ISA_AVX ? &AVX_BUILD : &SSE2_BUILD;
}

/* Chosen once, on the first call. */
static const complex_mac_build* chosen_build(void)
{
    static const complex_mac_build* const build = choose_build();
    return build;
}

void complex_mac_conj(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* acc, int32_t n)
{
    chosen_build()->mac_conj(a, b, acc, 4 * (n / 4));
}

void complex_mul_conj(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* out, int32_t n)
{
    chosen_build()->mul_conj(a, b, out, 4 * (n / 4));
}
