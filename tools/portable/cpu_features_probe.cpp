// Prints what the run-time checks of a build answer on this processor, one "name 0|1" a line:
// every feature of the table's first word that the compiler still knows, as __builtin_cpu_supports
// reads it, then the kernels' own AVX2/FMA check. tools/portable/check_wheel.py compares the answers with the features
// the kernel reports in /proc/cpuinfo, so a feature table that answers no (and leaves every fast path unused) fails the
// portable build instead of passing silently.
#include <cstdio>

#include "common/simd.hpp"

#define REPORT(feature, cpuinfo_name) std::printf("%s %d\n", cpuinfo_name, __builtin_cpu_supports(feature) ? 1 : 0)

int main() {
    REPORT("cmov", "cmov");
    REPORT("mmx", "mmx");
    REPORT("popcnt", "popcnt");
    REPORT("sse", "sse");
    REPORT("sse2", "sse2");
    REPORT("sse3", "pni");
    REPORT("ssse3", "ssse3");
    REPORT("sse4.1", "sse4_1");
    REPORT("sse4.2", "sse4_2");
    REPORT("avx", "avx");
    REPORT("avx2", "avx2");
    REPORT("sse4a", "sse4a");
    REPORT("fma4", "fma4");
    REPORT("xop", "xop");
    REPORT("fma", "fma");
    REPORT("avx512f", "avx512f");
    REPORT("bmi", "bmi1");
    REPORT("bmi2", "bmi2");
    REPORT("aes", "aes");
    REPORT("pclmul", "pclmulqdq");
    REPORT("avx512vl", "avx512vl");
    REPORT("avx512bw", "avx512bw");
    REPORT("avx512dq", "avx512dq");
    REPORT("avx512cd", "avx512cd");
    REPORT("avx512vbmi", "avx512vbmi");
    REPORT("avx512ifma", "avx512ifma");
    REPORT("avx512vpopcntdq", "avx512_vpopcntdq");
    REPORT("avx512vbmi2", "avx512_vbmi2");
    std::printf("kernels:avx2+fma %d\n", ostrel::cpu_has_avx2_fma() ? 1 : 0);
    std::printf("kernels:avx512 %d\n", ostrel::cpu_has_avx512() ? 1 : 0);
    return 0;
}
