// A test-only program for tests/test_exact_solvers.py, which holds the Lanczos solver of "exact"
// to NumPy's dense SVD: it decomposes each series it reads with the Lanczos solver wherever its
// basis fits in the trajectory matrix (the cost rule would give the small cases to NumPy), and
// writes what the decomposition returns. All values are raw native-endian.
//
// Request: int64 n, int64 channels, int64 window, int64 rank, float64 primary_period (NaN for
// None), int64 trend count, int64 season count, the trend and season indices (int64 each), then n
// x channels float64 samples, time by channel.
// Answer: int64 solver (0 NumPy's SVD, 1 Lanczos), int64 count, count float64 singular values,
// int64 trend count and indices, int64 season count and indices, then the trend, season and
// residual, n x channels float64 values each. A request the kernel refuses is answered with
// int64 -1 and its message on standard error.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "common/interrupt.hpp"
#include "common/svd_service.hpp"
#include "ssa/ssa_decompose.hpp"

namespace {

bool read_all(void *data, std::size_t bytes) { return bytes == 0 || std::fread(data, 1, bytes, stdin) == bytes; }

void write_all(const void *data, std::size_t bytes) {
    if (bytes && std::fwrite(data, 1, bytes, stdout) != bytes) std::perror("probe_ssa_exact: write");
}

void write_int(std::int64_t value) { write_all(&value, sizeof value); }

template <class T, class Allocator>
void write_values(const std::vector<T, Allocator> &values) {
    write_all(values.data(), values.size() * sizeof(T));
}

void write_indices(const std::vector<std::int32_t> &indices) {
    write_int(static_cast<std::int64_t>(indices.size()));
    for (std::int32_t i : indices) write_int(i);
}

// The probe has no NumPy: a call that would hand the matrix to it is a failure of the test.
class NoDenseSvd final : public ostrel::SvdService {
public:
    ostrel::SvdFactors reduced_svd(std::int64_t, std::int64_t, const std::function<void(double *)> &) override {
        throw std::logic_error("probe_ssa_exact: the dense SVD was asked for");
    }
    [[noreturn]] void not_converged() override { throw std::runtime_error("SVD did not converge"); }
};

std::vector<std::int32_t> read_indices(std::int64_t count) {
    std::vector<std::int64_t> wide(static_cast<std::size_t>(count));
    if (!read_all(wide.data(), wide.size() * sizeof(std::int64_t))) throw std::runtime_error("short request");
    return std::vector<std::int32_t>(wide.begin(), wide.end());
}

}  // namespace

int main() {
    std::int64_t header[4];
    while (read_all(header, sizeof header)) {
        const std::int64_t n = header[0], channels = header[1];
        double period = 0.0;
        std::int64_t counts[2];
        if (!read_all(&period, sizeof period) || !read_all(counts, sizeof counts)) return 1;
        ostrel::SsaRequest request;
        request.window = static_cast<std::int32_t>(header[2]);
        request.rank = static_cast<std::int32_t>(header[3]);
        request.speed_mode = "exact";
        request.exact_solver = ostrel::ExactSolverChoice::lanczos_where_it_fits;
        request.grouping.trend_components = read_indices(counts[0]);
        request.grouping.season_components = read_indices(counts[1]);
        request.grouping.primary_period = [period]() -> std::optional<double> {
            if (std::isnan(period)) return std::nullopt;
            return period;
        };
        request.grouping.trend_freq_threshold = [] { return std::optional<double>(); };
        std::vector<double> y(static_cast<std::size_t>(n * channels));
        if (!read_all(y.data(), y.size() * sizeof(double))) return 1;

        NoDenseSvd svd;
        ostrel::Interrupter interrupter;
        try {
            // The parts both results share, written in the answer's order.
            const auto answer = [](const auto &r) {
                write_int(r.solver == ostrel::SsaSolver::lanczos ? 1 : 0);
                write_int(static_cast<std::int64_t>(r.singular_values.size()));
                write_values(r.singular_values);
                write_indices(r.grouping.trend);
                write_indices(r.grouping.season);
                write_values(r.trend);
                write_values(r.season);
                write_values(r.residual);
            };
            if (channels == 1)
                answer(ostrel::ssa_decompose(ostrel::Span<const double>(y), request, ostrel::CallerHoldings{}, svd,
                                             ostrel::SimdPaths::allowed, interrupter));
            else
                answer(ostrel::mssa_decompose({2, n, channels, y.data()}, request, ostrel::CallerHoldings{}, svd,
                                              ostrel::SimdPaths::allowed, interrupter));
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s\n", error.what());
            write_int(-1);
        }
        std::fflush(stdout);
    }
    return 0;
}
