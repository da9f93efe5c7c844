// The four-lane paths against the plain C-library paths they stand beside.
#include <random>

#include "check.hpp"
#include "fft/dft_power.hpp"
#include "fft/sincos_avx2.hpp"

#ifdef OSTREL_HAVE_X86_SIMD
OSTREL_TARGET_AVX2 static void sincos_lanes(const double *angles, double *sines, double *cosines) {
    __m256d s, c;
    ostrel::fft::sincos_avx2(_mm256_loadu_pd(angles), s, c);
    _mm256_storeu_pd(sines, s);
    _mm256_storeu_pd(cosines, c);
}
#endif

KERNEL_TEST(sincos_avx2_matches_libm_to_one_ulp) {
#ifdef OSTREL_HAVE_X86_SIMD
    if (!ostrel::cpu_has_avx2_fma()) return;
    std::mt19937_64 rng(7);
    std::vector<double> angles;
    for (double scale : {1e-8, 1.0, 10.0, 1e3, 1e5, 9e5, 2e6})
        for (int i = 0; i < 20000; ++i) angles.push_back(std::uniform_real_distribution<double>(-scale, scale)(rng));
    // Multiples of pi/2 and of pi/4, where reduction and quadrant logic are most fragile.
    for (int k = -4000; k <= 4000; ++k) angles.push_back(k * 0.78539816339744830962);
    for (double special : {0.0, -0.0, double(INFINITY), -double(INFINITY), double(NAN)}) angles.push_back(special);
    while (angles.size() % 4) angles.push_back(0.5);
    double worst = 0.0;
    bool specials_ok = true;
    for (std::size_t i = 0; i < angles.size(); i += 4) {
        double sines[4], cosines[4];
        sincos_lanes(&angles[i], sines, cosines);
        for (int lane = 0; lane < 4; ++lane) {
            const double x = angles[i + lane];
            const double ref_s = std::sin(x), ref_c = std::cos(x);
            if (!std::isfinite(x)) {
                specials_ok = specials_ok && std::isnan(sines[lane]) && std::isnan(cosines[lane]);
                continue;
            }
            // Absolute error relative to 1 ulp of 1 for tiny results, as the results are summed.
            const double tol_s = std::max(std::fabs(ref_s), 1e-3), tol_c = std::max(std::fabs(ref_c), 1e-3);
            worst = std::max(worst, std::fabs(sines[lane] - ref_s) / (std::nextafter(tol_s, 2.0) - tol_s));
            worst = std::max(worst, std::fabs(cosines[lane] - ref_c) / (std::nextafter(tol_c, 2.0) - tol_c));
        }
    }
    CHECK(specials_ok);
    CHECK(worst <= 2.0);  // each of the two is within about one ulp of the exact value
    if (worst > 2.0) std::cerr << "worst sincos error in ulp: " << worst << "\n";
#endif
}

KERNEL_TEST(dft_bin_powers_fast_path_agrees_with_plain_loop) {
    std::mt19937_64 rng(11);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (std::int64_t n : {4, 5, 13, 64, 257, 1000}) {
        std::vector<double> x(n);
        for (std::int64_t k = 0; k < n; ++k) x[k] = std::sin(0.3 * k) + 0.1 * k + noise(rng);
        ostrel::Interrupter interrupter;
        const auto plain = ostrel::fft::dft_bin_powers(x, 1, n / 2, ostrel::SimdPaths::plain, interrupter);
        const auto fast = ostrel::fft::dft_bin_powers(x, 1, n / 2, ostrel::SimdPaths::allowed, interrupter);
        double scale = 0.0;
        for (double p : plain) scale = std::max(scale, p);
        for (std::size_t b = 0; b < plain.size(); ++b) CHECK(std::fabs(plain[b] - fast[b]) <= 1e-12 * scale);
    }
}
