// A test-only program for tests/test_memory_plans.py, which holds each function's measured peak
// memory against its plan: it prints the bytes a call plans to hold, the kernel's plan and the
// entry point's holdings computed by the very functions the call checks before it allocates, for
// the sizes and options read from standard input.
//
// One request a line (a period of "none" is an absent one), one answer a line:
//   ma N TREND_WINDOW SEASON_PERIOD              -> bytes
//   std N PERIOD VARIANT MAX_PERIOD_SEARCH       -> bytes
//   ssa N CHANNELS WINDOW RANK SPEED_MODE        -> bytes MATRIX_FREE FFT_AVERAGING (0 or 1 each)
//   vmd N ALPHA TAU K                            -> bytes
//   stft N WIN_LEN HOP N_FFT                     -> bytes
//   istft FRAMES WIN_LEN N_FFT LENGTH            -> bytes
//   cluster N CLUSTERS WIN_LEN HOP N_FFT COMPONENTS -> bytes
// The Gabor plans are those of the widest frame kernels the machine has, as the module uses.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "binding/holdings.hpp"
#include "classical/ma_baseline.hpp"
#include "classical/std_decompose.hpp"
#include "gabor/cluster.hpp"
#include "gabor/stft.hpp"
#include "ssa/ssa_decompose.hpp"
#include "vmd/vmd.hpp"

namespace {

using ostrel::SimdPaths;

// Reads a request's fields in order; false when the line ran short or a number did not parse.
template <typename... Field>
bool read(Field &...fields) {
    return static_cast<bool>((std::cin >> ... >> fields));
}

std::optional<std::int32_t> optional_int(const std::string &text) {
    if (text == "none") return std::nullopt;
    return static_cast<std::int32_t>(std::stol(text));
}

// strtod reads "inf" and "nan", as Python writes them.
double real(const std::string &text) { return std::strtod(text.c_str(), nullptr); }

// The answer to one request, or false when the request is incomplete or names no function.
bool answer(const std::string &function) {
    std::int64_t n = 0, channels = 0, frames = 0, clusters = 0, components = 0;
    std::int32_t window = 0, rank = 0, trend_window = 0, max_period_search = 0, win_len = 0, hop = 0, n_fft = 0,
                 length = 0;
    std::string period, variant, mode, alpha, tau;
    if (function == "ma") {
        if (!read(n, trend_window, period)) return false;
        std::cout << ostrel::planned_total(ostrel::ma_baseline_planned_bytes(n, trend_window, optional_int(period)),
                                           ostrel::binding::ma_baseline_holdings(n));
    } else if (function == "std") {
        if (!read(n, period, variant, max_period_search)) return false;
        std::cout << ostrel::planned_total(
            ostrel::std_planned_bytes(n, optional_int(period), ostrel::normalise_std_variant(variant),
                                      max_period_search),
            ostrel::binding::std_holdings(n));
    } else if (function == "ssa") {
        if (!read(n, channels, window, rank, mode)) return false;
        const ostrel::SsaPaths paths = ostrel::ssa_paths(n, channels, window, rank, mode);
        std::cout << ostrel::planned_total(ostrel::ssa_planned_bytes(n, channels, window, rank, mode),
                                           ostrel::binding::ssa_holdings(n, channels, channels > 1))
                  << ' ' << paths.matrix_free << ' ' << paths.fft_averaging << ' ' << static_cast<int>(paths.solver);
    } else if (function == "vmd") {
        ostrel::VmdParams params;
        if (!read(n, alpha, tau, params.K)) return false;
        params.alpha = real(alpha);
        params.tau = real(tau);
        std::cout << ostrel::planned_total(ostrel::vmd_planned_bytes(n, params),
                                           ostrel::binding::vmd_holdings(n, ostrel::vmd_mode_length(n)));
    } else if (function == "stft") {
        if (!read(n, win_len, hop, n_fft)) return false;
        std::cout << ostrel::planned_total(
            ostrel::gabor::stft_planned_bytes(n, win_len, hop, n_fft, SimdPaths::allowed),
            ostrel::binding::stft_holdings(n));
    } else if (function == "istft") {
        if (!read(frames, win_len, n_fft, length)) return false;
        std::cout << ostrel::planned_total(
            ostrel::gabor::istft_planned_bytes(win_len, n_fft, length, SimdPaths::allowed),
            ostrel::binding::istft_holdings(frames * (n_fft / 2 + 1)));
    } else if (function == "cluster") {
        ostrel::gabor::ClusterOptions options;
        if (!read(n, clusters, options.win_len, options.hop, options.n_fft, components)) return false;
        std::cout << ostrel::planned_total(
            ostrel::gabor::cluster_planned_bytes(n, clusters, options, SimdPaths::allowed, components),
            ostrel::binding::cluster_holdings(n));
    } else {
        return false;
    }
    std::cout << '\n';
    return true;
}

}  // namespace

int main() {
    std::string function;
    while (std::cin >> function) {
        if (!answer(function)) {
            std::cerr << "probe_memory_plans: unknown or incomplete request for " << function << '\n';
            return 1;
        }
    }
    return 0;
}
