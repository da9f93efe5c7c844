#include "ssa/grouping.hpp"

#include <algorithm>
#include <cmath>

#include "common/dft_angles.hpp"
#include "common/dft_power.hpp"
#include "common/sincos_avx2.hpp"
#include "gabor/strongest_bin.hpp"

namespace ostrel {
namespace {

double bin_frequency(std::int64_t bin, double fs, std::int64_t n) {
    return (static_cast<double>(bin) * fs) / static_cast<double>(n);
}

// Samples of all series side by side, time-major: xt[t * stride + s] is sample t of series s.
// Padding lanes hold zeros.
std::vector<double> interleave(const std::vector<const double *> &series, std::int64_t n, std::int64_t stride) {
    std::vector<double> xt(static_cast<std::size_t>(n * stride), 0.0);
    for (std::size_t s = 0; s < series.size(); ++s)
        for (std::int64_t t = 0; t < n; ++t) xt[t * stride + static_cast<std::int64_t>(s)] = series[s][t];
    return xt;
}

// The plain loop with the angles shared: per series the same fused multiply-adds in the same
// order as dominant_frequency, so the results are identical to calling it once per series.
void peaks_plain(const std::vector<const double *> &series, std::int64_t n, PeakBin *out, Interrupter &interrupter) {
    const std::int64_t count = static_cast<std::int64_t>(series.size());
    const std::vector<double> xt = interleave(series, n, count);
    std::vector<double> re(count), im(count);
    for (std::int64_t k = 1; k <= n / 2; ++k) {
        const double omega = bin_angular_step(k, n);
        std::fill(re.begin(), re.end(), 0.0);
        std::fill(im.begin(), im.end(), 0.0);
        for (std::int64_t t = 0; t < n; ++t) {
            double s, c;
            ::sincos(omega * static_cast<double>(t), &s, &c);
            const double *x = xt.data() + t * count;
            for (std::int64_t j = 0; j < count; ++j) {
                re[j] = std::fma(x[j], c, re[j]);
                im[j] = std::fma(-x[j], s, im[j]);
            }
        }
        for (std::int64_t j = 0; j < count; ++j) {
            const double p = std::fma(re[j], re[j], im[j] * im[j]);
            if (p > out[j].power) out[j] = {k, p};  // strict: the lower bin keeps a tie
        }
        interrupter.progress((16 + 2 * count) * n);
    }
}

#ifdef OSTREL_HAVE_X86_SIMD
// Four series per register, up to G registers (4*G series) per pass over the bins. Each
// angle's sine and cosine is computed once, four consecutive angles of a bin at a time, and
// broadcast to every series; each lane then does the plain loop's fused multiply-adds in the
// plain loop's order.
template <int G>
OSTREL_TARGET_AVX2 void peaks_block_avx2(const double *xt, std::int64_t n, std::int64_t stride, PeakBin *out,
                                         Interrupter &interrupter) {
    const __m256d offsets = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
    for (std::int64_t k = 1; k <= n / 2; ++k) {
        const __m256d omega = _mm256_set1_pd(bin_angular_step(k, n));
        __m256d re[G], im[G];
        for (int g = 0; g < G; ++g) re[g] = im[g] = _mm256_setzero_pd();
        for (std::int64_t t = 0; t < n; t += 4) {
            const __m256d times = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(t)), offsets);
            __m256d s, c;
            sincos_avx2(_mm256_mul_pd(omega, times), s, c);
            alignas(32) double sines[4], cosines[4];
            _mm256_store_pd(sines, s);
            _mm256_store_pd(cosines, c);
            const int lanes = static_cast<int>(std::min<std::int64_t>(4, n - t));
            for (int l = 0; l < lanes; ++l) {
                const __m256d cb = _mm256_broadcast_sd(cosines + l), sb = _mm256_broadcast_sd(sines + l);
                const double *x = xt + (t + l) * stride;
                for (int g = 0; g < G; ++g) {
                    const __m256d xv = _mm256_loadu_pd(x + 4 * g);
                    re[g] = _mm256_fmadd_pd(xv, cb, re[g]);
                    im[g] = _mm256_fnmadd_pd(xv, sb, im[g]);
                }
            }
        }
        for (int g = 0; g < G; ++g) {
            alignas(32) double power[4];
            _mm256_store_pd(power, _mm256_fmadd_pd(re[g], re[g], _mm256_mul_pd(im[g], im[g])));
            for (int l = 0; l < 4; ++l)
                if (power[l] > out[4 * g + l].power) out[4 * g + l] = {k, power[l]};
        }
        interrupter.progress((4 + 8 * G) * n);
    }
}

OSTREL_TARGET_AVX2 void peaks_avx2(const std::vector<const double *> &series, std::int64_t n, PeakBin *out,
                                   Interrupter &interrupter) {
    constexpr std::int64_t max_groups = 6;  // 12 accumulators, the sine, cosine and sample in 16 registers
    const std::int64_t count = static_cast<std::int64_t>(series.size());
    const std::int64_t groups = (count + 3) / 4;
    const std::int64_t stride = 4 * groups;
    const std::vector<double> xt = interleave(series, n, stride);
    std::vector<PeakBin> found(static_cast<std::size_t>(stride));
    for (std::int64_t first = 0; first < groups; first += max_groups) {
        const double *base = xt.data() + 4 * first;
        PeakBin *o = found.data() + 4 * first;
        switch (std::min(max_groups, groups - first)) {
            case 1:
                peaks_block_avx2<1>(base, n, stride, o, interrupter);
                break;
            case 2:
                peaks_block_avx2<2>(base, n, stride, o, interrupter);
                break;
            case 3:
                peaks_block_avx2<3>(base, n, stride, o, interrupter);
                break;
            case 4:
                peaks_block_avx2<4>(base, n, stride, o, interrupter);
                break;
            case 5:
                peaks_block_avx2<5>(base, n, stride, o, interrupter);
                break;
            default:
                peaks_block_avx2<6>(base, n, stride, o, interrupter);
                break;
        }
    }
    std::copy(found.begin(), found.begin() + count, out);
}
#endif

}  // namespace

double dominant_frequency(const std::vector<double> &x, double fs, Interrupter &interrupter) {
    const std::int64_t n = static_cast<std::int64_t>(x.size());
    if (!(fs > 0.0) || n < 4) return 0.0;
    const std::int64_t bin = strongest_dft_bin(Span<const double>(x.data(), n), SimdPaths::plain, interrupter);
    return bin > 0 ? bin_frequency(bin, fs, n) : 0.0;
}

std::vector<PeakBin> peak_bins(const std::vector<const double *> &series, std::int64_t n, SimdPaths simd,
                               Interrupter &interrupter) {
    std::vector<PeakBin> out(series.size());
    if (series.empty() || n < 2) return out;
#ifdef OSTREL_HAVE_X86_SIMD
    if (avx2_fma_usable(simd)) {
        peaks_avx2(series, n, out.data(), interrupter);
        return out;
    }
#else
    (void)simd;
#endif
    peaks_plain(series, n, out.data(), interrupter);
    return out;
}

std::vector<double> dominant_frequencies(const std::vector<const double *> &series, std::int64_t n, double fs,
                                         SimdPaths simd, Interrupter &interrupter) {
    std::vector<double> out(series.size(), 0.0);
    if (!(fs > 0.0) || n < 4) return out;
    if (n < gabor::StrongestBin::direct_below) {
        // Short components: the direct sums of all of them at once, each angle's sine and cosine
        // shared. A component with a non-finite sample has no strongest bin, as on the FFT path.
        const std::vector<PeakBin> peaks = peak_bins(series, n, simd, interrupter);
        for (std::size_t s = 0; s < series.size(); ++s) {
            const bool finite = std::all_of(series[s], series[s] + n, [](double v) { return std::isfinite(v); });
            if (finite && peaks[s].bin > 0) out[s] = bin_frequency(peaks[s].bin, fs, n);
        }
        return out;
    }
    // One transform plan for every component.
    gabor::StrongestBin strongest(n, simd, interrupter);
    for (std::size_t s = 0; s < series.size(); ++s) {
        const std::int64_t bin = strongest.of(series[s], interrupter);
        if (bin > 0) out[s] = bin_frequency(bin, fs, n);
    }
    return out;
}

Grouping group_components(std::int64_t n_components, const GroupingRequest &request,
                          const std::function<std::vector<double>()> &frequencies) {
    Grouping g{request.trend_components, request.season_components};
    if (!g.season.empty() || !g.trend.empty()) return g;  // the caller's lists win as given

    const std::optional<double> period = request.primary_period ? request.primary_period() : std::nullopt;
    if (!period) {
        if (n_components >= 1) g.trend.push_back(0);
        if (n_components >= 2) g.trend.push_back(1);
        if (n_components >= 3) g.season.push_back(2);
        if (n_components >= 4) g.season.push_back(3);
        return g;
    }

    const double f0 = *period > 0.0 ? 1.0 / *period : 0.0;
    double threshold = f0 > 0.0 ? 0.25 * f0 : 0.05;
    if (request.trend_freq_threshold)
        if (const std::optional<double> given = request.trend_freq_threshold()) threshold = *given;
    if (n_components == 0) return g;
    threshold = std::max(threshold, 1e-8);
    const double tolerance = std::max(f0 * request.season_freq_tol_ratio, 1e-8);

    const std::vector<double> f = frequencies();
    for (std::int64_t c = 0; c < n_components; ++c) {
        if (f[c] <= threshold)
            g.trend.push_back(static_cast<std::int32_t>(c));
        else if (f0 > 0.0 && std::fabs(f[c] - f0) <= tolerance)
            g.season.push_back(static_cast<std::int32_t>(c));
    }
    // Both fallbacks look only at the trend list, so component 0 may end up in both groups.
    if (g.trend.empty()) g.trend.push_back(0);
    if (g.season.empty()) {
        for (std::int64_t c = 0; c < n_components; ++c) {
            if (std::find(g.trend.begin(), g.trend.end(), c) == g.trend.end()) {
                g.season.push_back(static_cast<std::int32_t>(c));
                break;
            }
        }
    }
    return g;
}

std::vector<double> sum_components(const std::vector<std::int32_t> &indices,
                                   const std::vector<std::vector<double>> &blocks, std::int64_t length,
                                   Interrupter &interrupter) {
    std::vector<double> s(static_cast<std::size_t>(length), 0.0);
    // A caller's list may repeat an index any number of times, each adding the block again.
    for (const std::int32_t idx : indices) {
        interrupter.progress(1);
        if (idx < 0 || static_cast<std::size_t>(idx) >= blocks.size()) continue;
        const std::vector<double> &block = blocks[static_cast<std::size_t>(idx)];
        for (std::int64_t t = 0; t < length; ++t) s[t] += block[t];
        interrupter.progress(length);
    }
    return s;
}

}  // namespace ostrel
