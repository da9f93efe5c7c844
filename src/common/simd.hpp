// The SIMD fast paths and the plain arithmetic beside them. A fast path is compiled only where
// the target has the instructions (and not at all in OSTREL_PLAIN_ONLY builds, the CMake option of
// the same name, so that the plain arithmetic a processor without AVX2 runs can be tested end to
// end on any machine); it runs only where the processor reports them and the caller allows it.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && !defined(OSTREL_PLAIN_ONLY)
#define OSTREL_HAVE_X86_SIMD 1
#include <immintrin.h>
// Functions holding AVX2/FMA code are compiled for that target one by one, the rest of the module
// for the baseline; they are called only after the run-time check below said yes.
#define OSTREL_TARGET_AVX2 __attribute__((target("avx2,fma")))
// The same for the eight-lane (512-bit) paths. The build never contracts products and sums into
// fused multiply-adds on its own (-ffp-contract=off), in these functions as everywhere.
#define OSTREL_TARGET_AVX512 __attribute__((target("avx2,fma,avx512f,avx512dq")))
#endif

namespace ostrel {

// Whether a call may take a SIMD path the processor offers, or must run the plain arithmetic
// (the twin every fast path is checked against).
enum class SimdPaths { plain, allowed };

inline bool cpu_has_avx2_fma() {
#ifdef OSTREL_HAVE_X86_SIMD
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
#else
    return false;
#endif
}

// True when the AVX2/FMA path is compiled in, allowed by the caller and offered by the processor.
inline bool avx2_fma_usable(SimdPaths paths) { return paths == SimdPaths::allowed && cpu_has_avx2_fma(); }

// Whether the processor offers the eight-lane (512-bit) instructions of the widest Gabor kernels.
inline bool cpu_has_avx512() {
#ifdef OSTREL_HAVE_X86_SIMD
    static const bool has =
        cpu_has_avx2_fma() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    return has;
#else
    return false;
#endif
}

}  // namespace ostrel
