// The four-lane paths against the plain C-library paths they stand beside, and whole calls at
// either width through the SimdPaths their entry points pass down.
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "check.hpp"
#include "fft/dft_power.hpp"
#include "fft/sincos_avx2.hpp"
#include "ssa/ssa_decompose.hpp"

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
    // After 140000 random angles and 8001 multiples of pi/4 the specials start in lane 1 of a
    // group, and two 0.5s fill the last group. Non-finite angles thus share a vector with finite
    // ones, which must still come out accurate.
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
            // The step from tol_s to the next double is one ulp: 2^-53 for a reference in [0.5,
            // 1), and 2^-62 at the floor of 1e-3. Without the floor a sine near a multiple of pi
            // would be held to its own far smaller ulp.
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

namespace {

// The Lanczos solver needs the service only to raise its error; the dense SVD is not asked for.
class NoDenseSvd final : public ostrel::SvdService {
public:
    ostrel::SvdFactors reduced_svd(std::int64_t, std::int64_t, const std::function<void(double *)> &) override {
        throw std::logic_error("the dense SVD was asked for");
    }
    [[noreturn]] void not_converged() override { throw std::runtime_error("SVD did not converge"); }
};

// What an SSA and an MSSA call both answer.
struct Decomposed {
    ostrel::SsaSolver solver;
    std::vector<double> singular_values;
    ostrel::Grouping grouping;
    std::vector<ostrel::Samples> sums;  // trend, season, residual
};

template <class Result>
Decomposed decomposed(Result &&r) {
    return {r.solver, r.singular_values, r.grouping, {std::move(r.trend), std::move(r.season), std::move(r.residual)}};
}

template <class Values>
double largest_difference(const Values &a, const Values &b) {
    if (a.size() != b.size()) return INFINITY;
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

template <class Values>
bool same_bits(const Values &a, const Values &b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

}  // namespace

// A call on FFT products and FFT averaging (the exact Lanczos solver, or the fast solver past its
// crossover) runs passes that do the same operations in every lane, so it gives the same bits at
// either width; the fast solver on the matrix and the direct averaging sum in four lanes with fused
// multiply-adds, so they agree with the plain passes to rounding. Either way the grouping by
// frequency is the same.
KERNEL_TEST(ssa_and_mssa_calls_at_either_width_keep_the_relation_of_their_passes) {
    struct Case {
        const char *mode;
        std::int64_t n, channels;
        std::int32_t window;
        bool same_bits;  // every pass the call runs does the plain operations in each lane
    };
    for (const Case &c :
         {Case{"exact", 600, 1, 60, true}, Case{"exact", 400, 2, 40, true}, Case{"fast", 600, 1, 60, true},
          Case{"fast", 120, 1, 12, false}, Case{"fast", 100, 2, 10, false}}) {
        const ostrel::SsaPaths paths = ostrel::ssa_paths(c.n, c.channels, c.window, 5, c.mode);
        CHECK((paths.matrix_free && paths.fft_averaging) == c.same_bits);
        std::mt19937_64 rng(static_cast<unsigned>(c.n + c.channels));
        std::normal_distribution<double> noise(0.0, 0.05);
        std::vector<double> y(static_cast<std::size_t>(c.n * c.channels));
        for (std::int64_t t = 0; t < c.n; ++t)
            for (std::int64_t m = 0; m < c.channels; ++m)
                y[t * c.channels + m] = 0.01 * static_cast<double>(t) +
                                        (2.0 + static_cast<double>(m)) * std::sin(0.7 * static_cast<double>(t + m)) +
                                        std::cos(0.13 * static_cast<double>(t)) + noise(rng);
        ostrel::SsaRequest request;
        request.window = c.window;
        request.rank = 5;
        request.speed_mode = c.mode;
        request.exact_solver = ostrel::ExactSolverChoice::lanczos_where_it_fits;
        request.grouping.primary_period = [] { return std::optional<double>(9.0); };
        request.grouping.trend_freq_threshold = [] { return std::optional<double>(); };
        NoDenseSvd svd;
        ostrel::Interrupter quiet;
        const auto run = [&](ostrel::SimdPaths simd) {
            if (c.channels == 1)
                return decomposed(ostrel::ssa_decompose(ostrel::Span<const double>(y), request,
                                                        ostrel::CallerHoldings{}, svd, simd, quiet));
            return decomposed(ostrel::mssa_decompose({2, c.n, c.channels, y.data()}, request, ostrel::CallerHoldings{},
                                                     svd, simd, quiet));
        };
        const Decomposed plain = run(ostrel::SimdPaths::plain), fast = run(ostrel::SimdPaths::allowed);
        CHECK(plain.solver == fast.solver);
        CHECK(plain.solver ==
              (std::string(c.mode) == "exact" ? ostrel::SsaSolver::lanczos : ostrel::SsaSolver::power_iteration));
        CHECK(plain.grouping.trend == fast.grouping.trend && plain.grouping.season == fast.grouping.season);
        CHECK(!plain.grouping.season.empty());
        if (c.same_bits) {
            CHECK(same_bits(plain.singular_values, fast.singular_values));
            for (std::size_t s = 0; s < plain.sums.size(); ++s) CHECK(same_bits(plain.sums[s], fast.sums[s]));
        } else {
            CHECK(largest_difference(plain.singular_values, fast.singular_values) <= 1e-10 * plain.singular_values[0]);
            for (std::size_t s = 0; s < plain.sums.size(); ++s)
                CHECK(largest_difference(plain.sums[s], fast.sums[s]) <= 1e-9 * 3.0);
        }
    }
}
