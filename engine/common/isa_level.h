#ifndef VM3D_ENGINE_COMMON_ISA_LEVEL_H
#define VM3D_ENGINE_COMMON_ISA_LEVEL_H

#include <stdint.h>

/* Instruction-set builds of the hot functions, narrowest first. */
#define ISA_SSE2 0
#define ISA_AVX 1
#define ISA_AVX2 2

/* The widest build the processor and the operating system support (cpuid and
 * the saved extended state), lowered to the one the environment variable
 * VM3D_ISA names when that is narrower: "sse2", "avx" or "avx2".
 * Decided on the first call; the same answer for the life of the process. */
int32_t isa_level(void);

/* The level for a given supported level and VM3D_ISA value (null: none); an
 * unknown name does not lower it. */
int32_t isa_level_limited(int32_t supported, const char* requested);

#endif
