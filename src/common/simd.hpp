// The SIMD fast paths and the plain arithmetic beside them. A fast path is compiled only where
// the target has the instructions (and not at all in OSTREL_PLAIN_ONLY builds, the CMake option of
// the same name, so that the plain arithmetic a processor without AVX2 runs can be tested end to
// end on any machine); it runs only where the processor reports them and the caller allows it.
//
// Every family of fast paths is built and chosen the same way, so that adding a kernel or an
// instruction set means touching one place:
// - The family's kernels are one struct of function pointers, its table.
// - The plain table lives in the family's own unit, compiled for the baseline. Each wider table
//   lives in a unit of its own, <unit>_avx2.cpp or <unit>_avx512.cpp, which alone holds that
//   set's instructions: its functions carry OSTREL_TARGET_AVX2 or OSTREL_TARGET_AVX512, or, where a
//   kernel is written once over a lane type, the unit defines OSTREL_KERNEL_TARGET and
//   OSTREL_KERNEL_NAMESPACE and includes the templates (fft/pass_set.hpp, gabor/frame_set.hpp).
// - A wider unit's getter answers nullptr when the build leaves the set out or the processor
//   does not offer it, and a call takes widest_table(paths, plain, {widest first...}).
// A kernel whose arithmetic is the same in every lane (the Gabor frames) is written once over a
// lane type; one whose wider form sums in another order than the plain loop (the dense SSA
// passes, the direct DFT's sines) keeps a hand-written twin, held to the plain one by a native
// check.
#pragma once

#include <initializer_list>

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

// The first table of `widest_first` that is there, when `paths` allows a fast path; `plain`
// otherwise.
template <class Table>
const Table &widest_table(SimdPaths paths, const Table &plain, std::initializer_list<const Table *> widest_first) {
    if (paths == SimdPaths::allowed)
        for (const Table *table : widest_first)
            if (table) return *table;
    return plain;
}

}  // namespace ostrel
