#include "vmd/vmd.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <stdexcept>
#include <utility>

#include "common/memory.hpp"
#include "common/uniform.hpp"

namespace ostrel {
namespace {

using Complex = std::complex<double>;

// A complex value as two lanes (real, imaginary). Lane-wise IEEE arithmetic is exactly the
// part-by-part complex addition and real scaling the iteration needs, and it keeps the compiler
// away from std::complex's library multiply and divide with their NaN-recovery calls.
typedef double Lanes __attribute__((vector_size(16)));

inline Lanes load(const Complex *p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void save(Complex *p, Lanes v) { std::memcpy(static_cast<void *>(p), &v, sizeof v); }

// Re^2 + Im^2, taken as +inf when either part is infinite even if the other is NaN: an infinite
// change keeps the iteration going where a NaN one would stop it.
inline double squared_magnitude(Lanes z) {
    const Lanes squares = z * z;
    const double sum = squares[0] + squares[1];
    if (sum != sum && (std::isinf(z[0]) || std::isinf(z[1]))) return INFINITY;
    return sum;
}

// What one sweep over the bins of a mode reads and writes besides the mode spectra.
struct SweepData {
    const Complex *spectrum;  // one-sided spectrum F+
    const Complex *dual;      // current dual variable
    Complex *dual_next;       // running sum of the new modes, then the next dual variable
    Complex *residual_sum;    // Gauss-Seidel running sum s, kept across iterations
    const double *freq;       // frequency of each stored bin
    double alpha, tau, length;
};

struct Accumulators {
    double power = 0.0;     // sum of |nu|^2 over the non-negative frequencies
    double weighted = 0.0;  // sum of f |nu|^2 over the same bins
    double change = 0.0;    // the change measure, summed mode after mode, bin after bin
};

// One mode's Wiener-filter update over bins [begin, end). `before` is the mode updated just
// before this one (the last mode of the previous iteration for mode 0). The sums of the change
// measure and of the centre frequency run strictly in ascending bin order, as results depend on
// it; `First`/`Last` fold the dual update's mode sum (ascending k, from 0) into the sweep, and
// `Weighted` is off on the negative frequencies and for a centre frequency pinned at 0.
template <bool First, bool Last, bool Weighted>
void update_bins(const SweepData &w, const Complex *before_mode, const Complex *current_mode, Complex *next_mode,
                 double omega, std::int64_t begin, std::int64_t end, Accumulators &acc) {
    // Local restrict-qualified copies: the buffers never overlap (only `before` and `current`
    // may be the same mode, and both are only read), so stores need not force reloads.
    const Complex *__restrict__ before = before_mode;
    const Complex *__restrict__ current = current_mode;
    Complex *__restrict__ next = next_mode;
    const Complex *__restrict__ spectrum = w.spectrum;
    const Complex *__restrict__ dual = w.dual;
    Complex *__restrict__ dual_next = w.dual_next;
    Complex *__restrict__ residual_sum = w.residual_sum;
    const double *__restrict__ freq = w.freq;
    const double alpha = w.alpha, tau = w.tau;
    double power = acc.power, weighted = acc.weighted;
    const Lanes minus_half = {-0.5, -0.5};
    const Lanes zero = {0.0, 0.0};
    // Updates bin j and returns its squared change |nu - u|^2.
    const auto step = [&](std::int64_t j) {
        const Lanes cur = load(current + j);
        const Lanes s = (load(before + j) + load(residual_sum + j)) - cur;
        save(residual_sum + j, s);
        const Lanes bin_value = load(spectrum + j);
        const Lanes numerator = (bin_value - s) + load(dual + j) * minus_half;
        const double offset = freq[j] - omega;
        const double denominator = 1.0 + alpha * (offset * offset);
        const Lanes nu = numerator / denominator;
        save(next + j, nu);
        if (Weighted) {
            const double p = squared_magnitude(nu);
            power += p;
            weighted += freq[j] * p;
        }
        const Lanes total = (First ? zero : load(dual_next + j)) + nu;
        if (Last)
            save(dual_next + j, load(dual + j) + (total - bin_value) * tau);
        else
            save(dual_next + j, total);
        return squared_magnitude(nu - cur);
    };
    // Division is the bottleneck: the change terms of two bins share one two-lane division by
    // T (each lane still rounds on its own, so the terms are those of two divisions), and are
    // then added one after the other. Like the rest of this sweep it is baseline arithmetic that
    // every processor runs (two-lane vectors where the target has them, two scalar operations
    // where it does not), so there is no fast path to choose and no plain twin to keep.
    double change = acc.change;
    const Lanes length = {w.length, w.length};
    std::int64_t j = begin;
    for (; j + 1 < end; j += 2) {
        const double first = step(j);
        const double second = step(j + 1);
        const Lanes terms = Lanes{first, second} / length;
        change += terms[0];
        change += terms[1];
    }
    if (j < end) change += step(j) / w.length;
    acc.power = power;
    acc.weighted = weighted;
    acc.change = change;
}

using UpdateBins = void (*)(const SweepData &, const Complex *, const Complex *, Complex *, double, std::int64_t,
                            std::int64_t, Accumulators &);

UpdateBins select_update(bool first, bool last, bool weighted) {
    static constexpr UpdateBins table[8] = {
        update_bins<false, false, false>, update_bins<false, false, true>, update_bins<false, true, false>,
        update_bins<false, true, true>,   update_bins<true, false, false>, update_bins<true, false, true>,
        update_bins<true, true, false>,   update_bins<true, true, true>,
    };
    return table[(first ? 4 : 0) + (last ? 2 : 0) + (weighted ? 1 : 0)];
}

// The lengths a call on n samples works with.
struct Lengths {
    std::int64_t m = 0;      // the series length rounded down to even
    std::int64_t T = 0;      // the length of the mirror-extended series, 2m
    std::int64_t half = 0;   // index of the zero frequency after the shift
    std::int64_t modes = 0;  // K' = max(K, 1)
    std::int64_t lo = 0;     // first stored bin
    std::int64_t bins = 0;   // stored bins, T - lo
};

Lengths lengths_of(std::int64_t n, const VmdParams &params, VmdStoredBins stored) {
    Lengths l;
    l.m = vmd_mode_length(n);
    l.T = 2 * l.m;
    l.half = l.T / 2;
    l.modes = std::max<std::int32_t>(params.K, 1);
    // The negative frequencies start at zero in F+, in every mode, in s and in the dual variable,
    // and the updates keep them there exactly as long as every denominator there is a non-zero
    // number (alpha >= 0, so it is at least 1) and the dual step cannot turn 0 into NaN (finite
    // tau): then those bins add nothing to any sum and only the non-negative half is stored.
    // Otherwise (negative or NaN alpha, infinite tau) the whole spectrum is iterated.
    const bool negative_half_stays_zero =
        stored == VmdStoredBins::half_where_exact && params.alpha >= 0.0 && std::isfinite(params.tau);
    l.lo = negative_half_stays_zero ? l.half : 0;
    l.bins = l.T - l.lo;
    return l;
}

template <typename Vector>
void release(Vector &v) {
    Vector().swap(v);
}

}  // namespace

KernelPlan vmd_planned_bytes(std::int64_t n, const VmdParams &params, VmdStoredBins stored) {
    const Lengths l = lengths_of(n, params, stored);
    constexpr std::int64_t complex_bytes = sizeof(Complex), real_bytes = sizeof(double);
    // The current and the next spectrum of every mode.
    const std::int64_t mode_spectra = checked_mul(checked_mul(checked_mul(2, l.modes), l.bins), complex_bytes);
    // Per stored bin: F+, the dual variable and its successor, the running sum s, the frequency.
    const std::int64_t bin_vectors = checked_mul(l.bins, 4 * complex_bytes + real_bytes);
    // The modes in time.
    const std::int64_t modes_in_time = checked_mul(checked_mul(l.modes, l.m), real_bytes);
    // The centre frequencies.
    const std::int64_t centre_frequencies = checked_mul(l.modes, real_bytes);
    // The mirrored series or a full spectrum, the service's answer and our copy of it.
    const std::int64_t transforms = checked_mul(l.T, 3 * complex_bytes);
    std::int64_t bytes = 0;
    for (const std::int64_t term : {mode_spectra, bin_vectors, modes_in_time, centre_frequencies, transforms})
        bytes = checked_add(bytes, term);
    return {bytes, l.modes};
}

namespace {

// Start frequencies for K' modes of a series of even length m (before the DC pin).
std::vector<double> vmd_start_frequencies(std::int64_t mode_count, std::int64_t m, std::int32_t init,
                                          std::uint32_t seed) {
    std::vector<double> omega(static_cast<std::size_t>(mode_count), 0.0);
    if (init == 1) {
        for (std::int64_t k = 0; k < mode_count; ++k)
            omega[k] = (static_cast<double>(k) * 0.5) / static_cast<double>(mode_count);
    } else if (init == 2) {
        std::mt19937 engine(seed);
        const double low = std::log(1.0 / static_cast<double>(m));
        const double log_half = -0.6931471805599453;
        for (std::int64_t k = 0; k < mode_count; ++k) {
            double u = uniform_from_two_words(engine);
            // The draw is meant to stay below 1.
            if (u >= 1.0) u = std::nextafter(1.0, 0.0);
            omega[k] = std::exp(low + (log_half - low) * u);
        }
        std::sort(omega.begin(), omega.end());
    }
    return omega;
}

}  // namespace

std::int64_t vmd_mode_length(std::int64_t n) { return n - (n % 2); }

VmdResult vmd_decompose(Span<const double> y, const VmdParams &params, const CallerHoldings &caller, FftService &fft,
                        Interrupter &interrupter, VmdStoredBins stored) {
    const std::int64_t n = y.size;
    if (n < 4) throw std::invalid_argument("VMD requires series length >= 4.");
    const Lengths lengths = lengths_of(n, params, stored);
    const std::int64_t m = lengths.m, h = m / 2, T = lengths.T, half = lengths.half, modes = lengths.modes;
    const std::int64_t lo = lengths.lo, bins = lengths.bins;

    require_working_set(vmd_planned_bytes(n, params, stored), caller);

    Buffer<Complex> spectrum(static_cast<std::size_t>(bins), Complex(0.0, 0.0));
    {
        Samples mirrored(static_cast<std::size_t>(T));
        for (std::int64_t i = 0; i < h; ++i) mirrored[i] = y[h - 1 - i];
        for (std::int64_t i = 0; i < m; ++i) mirrored[h + i] = y[i];
        for (std::int64_t r = 0; r < h; ++r) mirrored[h + m + r] = y[m - 1 - r];
        Buffer<Complex> transform(static_cast<std::size_t>(T));
        fft.forward(mirrored, transform.data());
        // Shifted so that the zero frequency sits at `half`; the negative half stays zero.
        for (std::int64_t i = half; i < T; ++i) spectrum[i - lo] = transform[i - half];
    }

    Samples freq(static_cast<std::size_t>(bins));
    for (std::int64_t i = lo; i < T; ++i) freq[i - lo] = static_cast<double>(i) / static_cast<double>(T) - 0.5;

    std::vector<double> omega = vmd_start_frequencies(modes, m, params.init, params.seed);
    if (params.DC != 0) omega[0] = 0.0;
    std::vector<double> omega_next(omega.size(), 0.0);

    const std::size_t set_size = static_cast<std::size_t>(modes * bins);
    Buffer<Complex> current(set_size, Complex(0.0, 0.0)), next(set_size, Complex(0.0, 0.0));
    Buffer<Complex> dual(static_cast<std::size_t>(bins), Complex(0.0, 0.0));
    Buffer<Complex> dual_next(static_cast<std::size_t>(bins), Complex(0.0, 0.0));
    Buffer<Complex> residual_sum(static_cast<std::size_t>(bins), Complex(0.0, 0.0));

    VmdResult result;
    result.mode_count = modes;
    result.mode_length = m;
    const std::int64_t limit = std::max<std::int32_t>(params.max_iter, 2) - 1;
    const double tol = params.tol;
    // False for NaN, for infinities and for every tol too large to move by 2^-52.
    if (tol < tol + 0x1p-52) {
        for (;;) {
            SweepData w{spectrum.data(), dual.data(),  dual_next.data(), residual_sum.data(),
                        freq.data(),     params.alpha, params.tau,       static_cast<double>(T)};
            Accumulators acc;
            acc.change = 0x1p-52;
            for (std::int64_t k = 0; k < modes; ++k) {
                const Complex *before = k == 0 ? current.data() + (modes - 1) * bins : next.data() + (k - 1) * bins;
                const Complex *cur = current.data() + k * bins;
                Complex *nxt = next.data() + k * bins;
                const bool first = k == 0, last = k == modes - 1;
                const bool pinned = k == 0 && params.DC != 0;
                acc.power = 0.0;
                acc.weighted = 0.0;
                if (lo < half) select_update(first, last, false)(w, before, cur, nxt, omega[k], 0, half - lo, acc);
                select_update(first, last, !pinned)(w, before, cur, nxt, omega[k], half - lo, bins, acc);
                if (pinned)
                    omega_next[k] = 0.0;
                else  // a mode without usable power keeps no centre frequency rather than dividing by 0
                    omega_next[k] = std::isfinite(acc.power) && acc.power > 1e-24 ? acc.weighted / acc.power : 0.0;
                interrupter.progress(16 * bins);
            }
            // Every entry of the "next" buffers was overwritten above, so swapping them in needs
            // no clearing of the old ones before their reuse.
            std::swap(current, next);
            std::swap(dual, dual_next);
            std::swap(omega, omega_next);
            ++result.iterations;
            if (!(std::fabs(acc.change) > tol) || result.iterations >= limit) break;
        }
    }

    release(next);
    release(dual);
    release(dual_next);
    release(residual_sum);
    release(freq);
    release(spectrum);

    result.modes.assign(static_cast<std::size_t>(checked_mul(modes, m)), 0.0);
    Buffer<Complex> full(static_cast<std::size_t>(T)), signal(static_cast<std::size_t>(T));
    for (std::int64_t k = 0; k < modes; ++k) {
        const Complex *u = current.data() + k * bins + (half - lo);  // u[p] is bin half + p
        // Hermitian completion from the non-negative half; every entry is written.
        for (std::int64_t p = 0; p < half; ++p) full[half + p] = u[p];
        for (std::int64_t p = 0; p < half; ++p) full[half - p] = std::conj(u[p]);
        full[0] = std::conj(full[T - 1]);
        std::rotate(full.begin(), full.begin() + half, full.end());  // undo the shift
        fft.inverse(full, signal.data());
        double *row = result.modes.data() + k * m;
        for (std::int64_t i = 0; i < m; ++i) row[i] = signal[h + i].real();
    }
    result.omega = std::move(omega);
    return result;
}

}  // namespace ostrel
