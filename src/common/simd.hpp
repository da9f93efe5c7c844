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
// - A wider unit defines its getter with OSTREL_WIDER_TABLE, which answers nullptr when the build
//   leaves the set out or the processor does not offer it.
// - Every choice of a table is widest_table(paths, plain, {widest first...}, fits), made with the
//   SimdPaths the caller passed down, through the family's one-line wrapper (widest_pass_table,
//   widest_frame_table, dft_power_kernels, strongest_bin_kernels, dense_passes, basis_passes). A
//   caller with a constraint of its own (the frames' group buffers must fit, a single transform's
//   pass stride must be a multiple of the lanes) says it in `fits`, so no family keeps a chooser of
//   its own, and a native check runs any entry point plain or on the widest table offered by the
//   SimdPaths it passes (the frame checks also name each table). The one-lane table is named
//   directly only where the data has one lane by its layout.
// A kernel whose arithmetic is the same in every lane (the FFT passes, the Gabor frames) is written
// once over a lane type; one whose wider form sums in another order than the plain loop (the dense
// SSA passes, the direct DFT's sines) keeps a hand-written twin, held to the plain one by a native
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

// The small helpers of the kernels are always inlined, so that a loop's vectors stay in registers
// across them; a helper of the templates written once over a lane type is compiled for the unit's
// OSTREL_KERNEL_TARGET (empty in the plain unit), which is defined where the templates are
// included.
#define OSTREL_FORCE_INLINE inline __attribute__((always_inline))
#define OSTREL_KERNEL_INLINE OSTREL_KERNEL_TARGET OSTREL_FORCE_INLINE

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

// Every table fits where a caller sets no constraint of its own.
struct AnyTable {
    template <class Table>
    constexpr bool operator()(const Table &) const {
        return true;
    }
};

// The first table of `widest_first` that is there and that `fits`, when `paths` allows a fast
// path; `plain` otherwise (the plain table fits every constraint: it is what runs everywhere).
template <class Table, class Fits = AnyTable>
const Table &widest_table(SimdPaths paths, const Table &plain, std::initializer_list<const Table *> widest_first,
                          Fits fits = {}) {
    if (paths == SimdPaths::allowed)
        for (const Table *table : widest_first)
            if (table && fits(*table)) return *table;
    return plain;
}

}  // namespace ostrel

// Defines `const Table *getter()`, the getter of a wider table: nullptr when the build leaves the
// instruction set out or `offered()` (cpu_has_avx2_fma, cpu_has_avx512) says the processor lacks
// it; otherwise the table the remaining arguments build, built once on the first call. Used at
// namespace scope in the <unit>_avx2.cpp or <unit>_avx512.cpp that holds the table's kernels.
#ifdef OSTREL_HAVE_X86_SIMD
#define OSTREL_WIDER_TABLE(Table, getter, offered, ...) \
    const Table *getter() {                             \
        if (!offered()) return nullptr;                 \
        static const Table table = __VA_ARGS__;         \
        return &table;                                  \
    }
#else
#define OSTREL_WIDER_TABLE(Table, getter, offered, ...) \
    const Table *getter() { return nullptr; }
#endif
