#pragma once

// Run-time choice of the instruction set for the engine's hot loops.
//
// The binary stays baseline x86-64 (SSE2), so it loads on every host. A hot
// loop marked HV_SIMD_HOT is compiled several times by the compiler (GCC
// function multiversioning, `target_clones`): once for the baseline and once
// for x86-64-v3 (AVX2 + FMA). The dynamic loader resolves the call once, at
// load time, to the best version this CPU runs (an ifunc), so the hot path
// pays no dispatch cost of its own and no code has to set anything up.
//
// Rules for a hot loop that uses it:
//  - put the loop in its own non-inline function in a .cpp file and mark the
//    definition HV_SIMD_HOT (the clones cannot be inlined into callers);
//  - write it as plain C++ the vectoriser understands: fixed-width inner
//    loops over groups of HV_SIMD_LANES floats, __restrict pointers, and
//    reductions as lane-wise partial sums in small local arrays (which fix
//    the order of the additions inside a lane, so no reassociation flag is
//    needed); the versions differ only in rounding, as the AVX2 one contracts
//    a*b+c into FMAs;
//  - no intrinsics are needed; the build uses -O3 (Release).
//
// Where multiversioning is unavailable (not x86-64, not an ELF target with
// ifunc such as macOS or Windows, or a compiler other than GCC 12 or later, the first
// to know the x86-64-v3 level in target_clones and __builtin_cpu_supports)
// the macro expands to nothing and the loops are compiled once for the
// target; define HV_SIMD_DISABLE_CLONES to force that (e.g. to test the
// baseline loops on an AVX2 machine).
//
// hv_simdLevel() reports the version the loader picks on this CPU; it mirrors
// the resolver's test (the highest clone in HV_SIMD_HOT's list the CPU
// supports), so benchmarks and logs can say what actually runs.

#if defined(__x86_64__) && defined(__ELF__) && !defined(__APPLE__) && defined(__GNUC__) && !defined(__clang__)         \
    && __GNUC__ >= 12 && !defined(HV_SIMD_DISABLE_CLONES)
#define HV_SIMD_HAS_CLONES 1
#define HV_SIMD_HOT __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define HV_SIMD_HAS_CLONES 0
#define HV_SIMD_HOT
#endif

// HV_SIMD_EXACT on a hot loop keeps each multiplication and addition rounded
// on its own (no contracted multiply-add in the AVX2+FMA version), so every
// version computes exactly what the plain scalar code computes; used where a
// result must not depend on the instruction set.
#if defined(__GNUC__) && !defined(__clang__)
#define HV_SIMD_EXACT __attribute__((optimize("fp-contract=off")))
#else
#define HV_SIMD_EXACT
#endif

// Vector types of the compilers (GCC and Clang) for loops written lane-wise:
// four doubles, four floats, and four 64-bit integers (bit patterns of the
// doubles, and masks).
#if defined(__GNUC__) || defined(__clang__)
#define HV_SIMD_HAS_VECTOR_TYPES 1
typedef double hv_d4 __attribute__((vector_size(4 * sizeof(double))));
typedef float hv_f4 __attribute__((vector_size(4 * sizeof(float))));
typedef long long hv_i4 __attribute__((vector_size(4 * sizeof(long long))));
#else
#define HV_SIMD_HAS_VECTOR_TYPES 0
#endif

// Floats processed together by one group of a hot loop: one AVX register,
// two SSE registers. The engine's mode arrays are aligned to 32 bytes and
// hold whole groups.
constexpr int HV_SIMD_LANES = 8;

inline const char* hv_simdLevel()
{
#if HV_SIMD_HAS_CLONES
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v3"))
        return "x86-64-v3 (AVX2+FMA)";
    return "x86-64 (SSE2)";
#elif defined(__AVX2__)
    return "AVX2 (compile-time target)";
#elif defined(__SSE2__)
    return "SSE2 (compile-time target)";
#elif defined(__ARM_NEON) || defined(__aarch64__)
    return "NEON (compile-time target)";
#else
    return "scalar";
#endif
}
