// The two compiler-runtime routines that the module's code calls, for the portable build, which
// links no compiler runtime (tools/portable/toolchain.cmake says why):
//  - the processor-feature table that __builtin_cpu_supports reads, filled once at load time, so
//    that the run-time checks see what the processor offers and the SIMD fast paths run;
//  - __muldc3, complex multiplication's special cases, which compiled code calls when both parts
//    of an inline product came out NaN.
// Both keep the layout and the rules that GCC's and LLVM's runtimes share, so code compiled by
// either reads and calls them as it would its own runtime's. Nothing here is exported: the
// module's export list names its init function alone.
#include <cpuid.h>

#include <cmath>
#include <cstdint>

namespace {

// Bit numbers in the table's first feature word, the order both runtimes use (they only ever
// append). Features numbered 32 and up live in __cpu_features2 and are left unreported: a check
// on one of them answers no, which only keeps the plain path.
enum Feature : unsigned {
    cmov = 0,
    mmx,
    popcnt,
    sse,
    sse2,
    sse3,
    ssse3,
    sse4_1,
    sse4_2,
    avx,
    avx2,
    sse4_a,
    fma4,
    xop,
    fma,
    avx512f,
    bmi,
    bmi2,
    aes,
    pclmul,
    avx512vl,
    avx512bw,
    avx512dq,
    avx512cd,
    avx512er,
    avx512pf,
    avx512vbmi,
    avx512ifma,
    avx5124vnniw,
    avx5124fmaps,
    avx512vpopcntdq,
    avx512vbmi2,
};

struct Registers {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

Registers cpuid(unsigned leaf, unsigned subleaf, unsigned max_leaf) {
    Registers r;
    if (leaf <= max_leaf) __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

bool bit(unsigned value, unsigned position) { return (value >> position) & 1u; }

// Which register states the operating system saves on a context switch (XCR0). An instruction
// set whose registers it does not save must not be used even where the processor has it.
std::uint64_t saved_register_states() {
    unsigned low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (std::uint64_t(high) << 32) | low;
}

unsigned detect_features() {
    unsigned max_leaf = 0, unused;
    if (!__get_cpuid(0, &max_leaf, &unused, &unused, &unused)) return 0;
    const Registers leaf1 = cpuid(1, 0, max_leaf), leaf7 = cpuid(7, 0, max_leaf);
    const unsigned max_extended = __get_cpuid_max(0x80000000u, nullptr);
    const Registers extended1 = cpuid(0x80000001u, 0, max_extended);

    const bool os_saves_xsave = bit(leaf1.ecx, 27);
    const std::uint64_t states = os_saves_xsave ? saved_register_states() : 0;
    const bool avx_state = (states & 0x6) == 0x6;                    // XMM and YMM
    const bool avx512_state = avx_state && (states & 0xe0) == 0xe0;  // opmask and both ZMM halves

    unsigned features = 0;
    const auto set = [&features](Feature feature, bool present) {
        if (present) features |= 1u << feature;
    };
    set(cmov, bit(leaf1.edx, 15));
    set(mmx, bit(leaf1.edx, 23));
    set(sse, bit(leaf1.edx, 25));
    set(sse2, bit(leaf1.edx, 26));
    set(sse3, bit(leaf1.ecx, 0));
    set(pclmul, bit(leaf1.ecx, 1));
    set(ssse3, bit(leaf1.ecx, 9));
    set(sse4_1, bit(leaf1.ecx, 19));
    set(sse4_2, bit(leaf1.ecx, 20));
    set(popcnt, bit(leaf1.ecx, 23));
    set(aes, bit(leaf1.ecx, 25));
    set(avx, avx_state && bit(leaf1.ecx, 28));
    set(fma, avx_state && bit(leaf1.ecx, 12));
    set(bmi, bit(leaf7.ebx, 3));
    set(avx2, avx_state && bit(leaf7.ebx, 5));
    set(bmi2, bit(leaf7.ebx, 8));
    set(avx512f, avx512_state && bit(leaf7.ebx, 16));
    set(avx512dq, avx512_state && bit(leaf7.ebx, 17));
    set(avx512ifma, avx512_state && bit(leaf7.ebx, 21));
    set(avx512pf, avx512_state && bit(leaf7.ebx, 26));
    set(avx512er, avx512_state && bit(leaf7.ebx, 27));
    set(avx512cd, avx512_state && bit(leaf7.ebx, 28));
    set(avx512bw, avx512_state && bit(leaf7.ebx, 30));
    set(avx512vl, avx512_state && bit(leaf7.ebx, 31));
    set(avx512vbmi, avx512_state && bit(leaf7.ecx, 1));
    set(avx512vbmi2, avx512_state && bit(leaf7.ecx, 6));
    set(avx512vpopcntdq, avx512_state && bit(leaf7.ecx, 14));
    set(avx5124vnniw, avx512_state && bit(leaf7.edx, 2));
    set(avx5124fmaps, avx512_state && bit(leaf7.edx, 3));
    set(sse4_a, bit(extended1.ecx, 6));
    set(xop, avx_state && bit(extended1.ecx, 11));
    set(fma4, avx_state && bit(extended1.ecx, 16));
    return features;
}

}  // namespace

extern "C" {

// The layout the compilers read: vendor, type and subtype (left 0, "unknown", since nothing here
// asks __builtin_cpu_is), then the first feature word.
struct ProcessorModel {
    unsigned vendor, type, subtype;
    unsigned features[1];
};

__attribute__((visibility("hidden"))) ProcessorModel __cpu_model;
__attribute__((visibility("hidden"))) unsigned __cpu_features2[4];

// Runs before any other constructor of the module (101 is the first priority open to programs),
// so that no static initialiser can read the table empty; the compilers' __builtin_cpu_init()
// calls it too, hence the guard against filling the table twice.
__attribute__((visibility("hidden"), constructor(101))) int __cpu_indicator_init() {
    if (__cpu_model.features[0] == 0) __cpu_model.features[0] = detect_features();
    return 0;
}

// Complex multiplication with the recovery of infinities that C's Annex G prescribes: when both
// parts of (a + bi)(c + di) are NaN because an infinite factor met a zero or a NaN, or because a
// product overflowed, the factors are boxed (infinities to +-1, NaNs to signed zeros) and the
// product recomputed and scaled to infinity. Ordinary products never get here.
__attribute__((visibility("hidden"))) _Complex double __muldc3(double a, double b, double c, double d) {
    const double ac = a * c, bd = b * d, ad = a * d, bc = b * c;
    double real = ac - bd, imag = ad + bc;
    if (std::isnan(real) && std::isnan(imag)) {
        const auto box_infinity = [](double &x) { x = std::copysign(std::isinf(x) ? 1.0 : 0.0, x); };
        const auto zero_if_nan = [](double &x) {
            if (std::isnan(x)) x = std::copysign(0.0, x);
        };
        bool recompute = false;
        if (std::isinf(a) || std::isinf(b)) {
            box_infinity(a), box_infinity(b), zero_if_nan(c), zero_if_nan(d);
            recompute = true;
        }
        if (std::isinf(c) || std::isinf(d)) {
            box_infinity(c), box_infinity(d), zero_if_nan(a), zero_if_nan(b);
            recompute = true;
        }
        if (!recompute && (std::isinf(ac) || std::isinf(bd) || std::isinf(ad) || std::isinf(bc))) {
            zero_if_nan(a), zero_if_nan(b), zero_if_nan(c), zero_if_nan(d);
            recompute = true;
        }
        if (recompute) {
            real = INFINITY * (a * c - b * d);
            imag = INFINITY * (a * d + b * c);
        }
    }
    return __builtin_complex(real, imag);
}

}  // extern "C"
