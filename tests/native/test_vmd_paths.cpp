// The VMD iteration on the non-negative half of the spectrum against the iteration over every
// bin, which it must reproduce bit for bit; transforms come from a direct DFT stand-in.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

#include "check.hpp"
#include "vmd/vmd.hpp"

namespace {

using Complex = std::complex<double>;

// Sums all n * n products and applies no scaling. A sign of -1 gives the forward transform and +1
// the unscaled inverse.
std::vector<Complex> direct_dft(const std::vector<Complex> &x, double sign) {
    const std::size_t n = x.size();
    std::vector<Complex> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        Complex sum(0.0, 0.0);
        for (std::size_t j = 0; j < n; ++j) {
            // Reducing k * j modulo n keeps the angle within one turn, where a large product would
            // lose precision: for n = 10, 7 * 8 = 56 becomes 6.
            const double angle = sign * 2.0 * M_PI * static_cast<double>((k * j) % n) / static_cast<double>(n);
            sum += x[j] * Complex(std::cos(angle), std::sin(angle));
        }
        out[k] = sum;
    }
    return out;
}

// Equal input gives bit-identical output here, so a difference between two runs must come from the
// iteration and not from the transform. The counters belong to the instance, so each run needs its
// own.
class DirectDft final : public ostrel::FftService {
public:
    int forward_calls = 0, inverse_calls = 0;

    // Writes all n bins, negative frequencies included, so out must have room for as many values
    // as there are samples.
    void forward(ostrel::Span<const double> samples, Complex *out) override {
        ++forward_calls;
        const std::vector<Complex> transform = direct_dft(std::vector<Complex>(samples.begin(), samples.end()), -1.0);
        std::copy(transform.begin(), transform.end(), out);
    }
    void inverse(ostrel::Span<const Complex> spectrum, Complex *out) override {
        ++inverse_calls;
        const std::vector<Complex> transform = direct_dft(std::vector<Complex>(spectrum.begin(), spectrum.end()), 1.0);
        // The division by n belongs here, so that forward followed by inverse returns the input up
        // to rounding.
        for (std::size_t k = 0; k < transform.size(); ++k)
            out[k] = transform[k] / static_cast<double>(transform.size());
    }
};

// A trend, two steady tones at 0.05 and 0.21 cycles per sample, and a term with quadratic phase
// that spreads power over many bins.
std::vector<double> tones(std::size_t n) {
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i);
        y[i] = 0.02 * t + std::sin(2.0 * M_PI * 0.05 * t) + 0.5 * std::cos(2.0 * M_PI * 0.21 * t) +
               0.1 * std::sin(1.7 * t * t);
    }
    return y;
}

// Compares bytes, so NaNs with the same bits match while 0.0 and -0.0 differ, the reverse of ==.
// Elements must be doubles, as the byte count assumes.
template <class A, class B>
bool same_bits(const A &a, const B &b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void check_half_matches_whole(const std::vector<double> &y, const ostrel::VmdParams &params) {
    DirectDft half_services, whole_services;
    ostrel::Interrupter quiet;
    const ostrel::VmdResult half = ostrel::vmd_decompose(y, params, ostrel::CallerHoldings{}, half_services, quiet);
    const ostrel::VmdResult whole =
        ostrel::vmd_decompose(y, params, ostrel::CallerHoldings{}, whole_services, quiet, ostrel::VmdStoredBins::whole);
    CHECK(half.iterations == whole.iterations);
    // Guards against two runs that agree only because neither iterated.
    CHECK(half.iterations >= 1);
    CHECK(same_bits(half.modes, whole.modes));
    CHECK(same_bits(half.omega, whole.omega));
    // One forward transform, then one inverse per mode, whichever way the bins are iterated.
    const int modes = params.K > 1 ? params.K : 1;
    CHECK(half_services.forward_calls == 1 && half_services.inverse_calls == modes);
    CHECK(whole_services.forward_calls == 1 && whole_services.inverse_calls == modes);
}

ostrel::VmdParams params_of(double alpha, double tau, int K, int DC, int init, double tol, int max_iter) {
    ostrel::VmdParams p;
    p.alpha = alpha;
    p.tau = tau;
    p.K = K;
    p.DC = DC;
    p.init = init;
    p.tol = tol;
    p.max_iter = max_iter;
    // A fixed seed gives both runs the same start if an initialisation draws random numbers.
    p.seed = 7;
    return p;
}

}  // namespace

KERNEL_TEST(vmd_half_spectrum_iteration_matches_whole_spectrum) {
    const std::vector<double> y = tones(75);  // odd: trimmed to 74
    check_half_matches_whole(y, params_of(200.0, 0.0, 3, 0, 1, 1e-9, 60));
    check_half_matches_whole(y, params_of(50.0, 0.3, 2, 1, 2, -1.0, 25));
    check_half_matches_whole(y, params_of(1000.0, 0.0, 1, 0, 0, 1e-6, 500));
    check_half_matches_whole(y, params_of(0.0, 1.5, 4, 0, 1, -1.0, 12));
    std::vector<double> with_nan = y;
    // The NaN spreads to every bin of the transform, so this case checks that both iterations stop
    // at the same count and leave the same bits even then.
    with_nan[10] = std::numeric_limits<double>::quiet_NaN();
    check_half_matches_whole(with_nan, params_of(100.0, 0.1, 2, 0, 1, 1e-7, 50));
}
