#include "engine/common/isa_level.h"

#include <stdlib.h>
#include <string.h>

static int32_t supported_level(void)
{
    /* The compiler's feature test reads cpuid and, for the AVX family, also
     * that the operating system saves the wider registers. */
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx"))
        return ISA_SSE2;
    return __builtin_cpu_supports("avx2") ? ISA_AVX2 : ISA_AVX;
}

int32_t isa_level_limited(int32_t supported, const char* requested)
{
    if (!requested)
        return supported;
    static const struct {
        const char* name;
        int32_t level;
    } names[] = {{"sse2", ISA_SSE2}, {"avx", ISA_AVX}, {"avx2", ISA_AVX2}};
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i)
        if (strcmp(requested, names[i].name) == 0)
            return names[i].level < supported ? names[i].level : supported;
    return supported;
}

int32_t isa_level(void)
{
    static const int32_t level = isa_level_limited(supported_level(), getenv("VM3D_ISA"));
    return level;
}
