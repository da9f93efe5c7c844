// A test-only program for tests/test_fft_accuracy.py, which compares the module's own transforms
// with numpy.fft in float64: it reads requests from standard input and writes each result to
// standard output, all as raw native-endian values.
//
// Request: int64 mode, int64 n, then the input.
//   mode 0, 1, 2: n complex values (float64 real, imaginary) through complex_fft forward (0),
//                 inverse (1), or forward then inverse (2); the result is n complex values.
//   mode 3:       n/2 + 1 complex64 bins of a real frame of length n through the frame synthesis
//                 (the inverse STFT's transform, widest lanes); the result is n float64 samples.
#include <complex>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/interrupt.hpp"
#include "fft/complex_fft.hpp"
#include "gabor/frame_fft.hpp"

namespace {

using ostrel::fft::Complex;
using ostrel::fft::Direction;

bool read_all(void *data, std::size_t bytes) { return bytes == 0 || std::fread(data, 1, bytes, stdin) == bytes; }

void write_all(const void *data, std::size_t bytes) {
    if (bytes && std::fwrite(data, 1, bytes, stdout) != bytes) std::perror("probe_fft: write");
}

}  // namespace

int main() {
    std::int64_t header[2];
    while (read_all(header, sizeof header)) {
        const std::int64_t mode = header[0], n = header[1];
        if (mode <= 2) {
            std::vector<Complex> x(static_cast<std::size_t>(n));
            if (!read_all(x.data(), x.size() * sizeof(Complex))) return 1;
            if (mode == 2) {
                x = ostrel::fft::complex_fft(std::move(x), Direction::forward);
                x = ostrel::fft::complex_fft(std::move(x), Direction::inverse);
            } else {
                x = ostrel::fft::complex_fft(std::move(x), mode == 0 ? Direction::forward : Direction::inverse);
            }
            write_all(x.data(), x.size() * sizeof(Complex));
        } else if (mode == 3) {
            std::vector<std::complex<float>> bins(static_cast<std::size_t>(n / 2 + 1));
            if (!read_all(bins.data(), bins.size() * sizeof(bins[0]))) return 1;
            std::vector<double> samples(static_cast<std::size_t>(n));
            ostrel::Interrupter interrupter;
            ostrel::gabor::FrameSynthesis synthesis(n, n, ostrel::gabor::frame_kernels(n, ostrel::SimdPaths::allowed),
                                                    interrupter);
            const std::complex<float> *rows[] = {bins.data()};
            double *out[] = {samples.data()};
            synthesis.run(rows, 1, out, interrupter);
            write_all(samples.data(), samples.size() * sizeof(double));
        } else {
            std::fprintf(stderr, "probe_fft: unknown mode %lld\n", static_cast<long long>(mode));
            return 1;
        }
    }
    return 0;
}
