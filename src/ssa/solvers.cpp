#include "ssa/solvers.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/sincos_avx2.hpp"
#include "ssa/normal_deviates.hpp"

namespace ostrel {

std::int64_t effective_rank(std::int32_t rank, std::int64_t rows, std::int64_t cols) {
    return std::min<std::int64_t>({std::max<std::int64_t>(rank, 1), rows, cols});
}

void orient_eigenvectors(std::vector<double> &u, std::vector<double> &v) {
    double best = 0.0;
    std::size_t p = 0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (std::fabs(u[i]) > best) {  // strict: the first of equal magnitudes decides
            best = std::fabs(u[i]);
            p = i;
        }
    }
    if (!u.empty() && u[p] < 0.0) {
        for (double &x : u) x = -x;
        for (double &x : v) x = -x;
    }
}

double dot(const std::vector<double> &a, const std::vector<double> &b) {
    if (a.size() != b.size()) throw std::invalid_argument("dot: vector size mismatch.");
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

ComponentSet numpy_svd_solver(NumpyServices &numpy, const Embedding &embedding, std::int64_t r,
                              Interrupter &interrupter) {
    const std::int64_t rows = embedding.rows, cols = embedding.cols;
    const SvdFactors f = numpy.reduced_svd(rows, cols, embedding.fill);
    std::int64_t count = std::min<std::int64_t>(r, static_cast<std::int64_t>(f.singular_values.size()));
    // NumPy's reduced SVD always has a column of U and a row of Vt per singular value; a
    // replacement that answers with fewer must not make us read past its factors.
    if (count > 0 && (f.u_rows < rows || f.vt_cols < cols))
        throw std::invalid_argument("SVD factors do not match the trajectory matrix.");
    count = std::min<std::int64_t>({count, f.u_cols, f.vt_rows});

    ComponentSet set;
    set.components.reserve(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    set.singular_values.reserve(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    std::vector<double> u(static_cast<std::size_t>(rows)), v(static_cast<std::size_t>(cols));
    for (std::int64_t k = 0; k < count; ++k) {
        const double sigma = f.singular_values[k];
        if (!std::isfinite(sigma) || sigma <= 1e-12) continue;  // skipped; later values still count
        for (std::int64_t i = 0; i < rows; ++i) u[i] = f.u[i * f.u_cols + k];
        const double *vt_row = f.vt.data() + k * f.vt_cols;
        std::copy(vt_row, vt_row + cols, v.begin());
        orient_eigenvectors(u, v);
        set.components.push_back(embedding.reconstruct(u, v, sigma));
        set.singular_values.push_back(sigma);
        interrupter.progress(rows);
    }
    return set;
}

namespace power_passes {
namespace {

double dot_plain(const double *a, const double *b, std::int64_t n) {
    double s = 0.0;
    for (std::int64_t j = 0; j < n; ++j) s += a[j] * b[j];
    return s;
}

void axpy_plain(double d, const double *__restrict x, double *__restrict y, std::int64_t n) {
    for (std::int64_t j = 0; j < n; ++j) y[j] = y[j] + d * x[j];
}

#ifdef OSTREL_HAVE_X86_SIMD
// Dot products of R consecutive rows with v. Several rows at once keep several memory streams
// in flight, which a single sequential stream does not; each row's sum is formed the same way
// whether it falls in a block of four or in the tail, so a row's result never depends on its
// position.
template <int R>
OSTREL_TARGET_AVX2 inline void dots_avx2(const double *const *row, const double *v, std::int64_t n, double *out) {
    __m256d lo[R], hi[R];
    for (int r = 0; r < R; ++r) lo[r] = hi[r] = _mm256_setzero_pd();
    std::int64_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256d v0 = _mm256_loadu_pd(v + j), v1 = _mm256_loadu_pd(v + j + 4);
        for (int r = 0; r < R; ++r) {
            lo[r] = _mm256_fmadd_pd(_mm256_loadu_pd(row[r] + j), v0, lo[r]);
            hi[r] = _mm256_fmadd_pd(_mm256_loadu_pd(row[r] + j + 4), v1, hi[r]);
        }
    }
    for (int r = 0; r < R; ++r) {
        alignas(32) double lanes[4];
        _mm256_store_pd(lanes, _mm256_add_pd(lo[r], hi[r]));
        double s = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        for (std::int64_t t = j; t < n; ++t) s = std::fma(row[r][t], v[t], s);
        out[r] = s;
    }
}

// w += d[0]*row[0] + ... + d[R-1]*row[R-1], added one row after the other for every element,
// so the sum over rows runs in row order exactly as one row at a time would.
template <int R>
OSTREL_TARGET_AVX2 inline void axpys_avx2(const double *d, const double *const *row, double *w, std::int64_t n) {
    __m256d dd[R];
    for (int r = 0; r < R; ++r) dd[r] = _mm256_set1_pd(d[r]);
    std::int64_t j = 0;
    for (; j + 4 <= n; j += 4) {
        __m256d acc = _mm256_loadu_pd(w + j);
        for (int r = 0; r < R; ++r) acc = _mm256_fmadd_pd(dd[r], _mm256_loadu_pd(row[r] + j), acc);
        _mm256_storeu_pd(w + j, acc);
    }
    for (; j < n; ++j) {
        double acc = w[j];
        for (int r = 0; r < R; ++r) acc = std::fma(d[r], row[r][j], acc);
        w[j] = acc;
    }
}

template <int R>
OSTREL_TARGET_AVX2 inline void deflate_rows_avx2(const double *d, double *const *row, const double *v, std::int64_t n) {
    __m256d dd[R];
    for (int r = 0; r < R; ++r) dd[r] = _mm256_set1_pd(d[r]);
    std::int64_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m256d vv = _mm256_loadu_pd(v + j);
        for (int r = 0; r < R; ++r)
            _mm256_storeu_pd(row[r] + j, _mm256_fnmadd_pd(dd[r], vv, _mm256_loadu_pd(row[r] + j)));
    }
    for (; j < n; ++j)
        for (int r = 0; r < R; ++r) row[r][j] = std::fma(-d[r], v[j], row[r][j]);
}

constexpr int block_rows = 4;

OSTREL_TARGET_AVX2 void sweep_avx2(const double *a, std::int64_t rows, std::int64_t cols, const double *v, double *u,
                                   double *w, Interrupter &interrupter) {
    std::int64_t i = 0;
    for (; i + block_rows <= rows; i += block_rows) {
        const double *row[block_rows];
        for (int r = 0; r < block_rows; ++r) row[r] = a + (i + r) * cols;
        dots_avx2<block_rows>(row, v, cols, u + i);
        axpys_avx2<block_rows>(u + i, row, w, cols);  // the block's rows are still in cache
        interrupter.progress(2 * block_rows * cols);
    }
    for (; i < rows; ++i) {
        const double *row[1] = {a + i * cols};
        dots_avx2<1>(row, v, cols, u + i);
        axpys_avx2<1>(u + i, row, w, cols);
    }
}

OSTREL_TARGET_AVX2 void multiply_avx2(const double *a, std::int64_t rows, std::int64_t cols, const double *v,
                                      double *w, Interrupter &interrupter) {
    std::int64_t i = 0;
    for (; i + block_rows <= rows; i += block_rows) {
        const double *row[block_rows];
        for (int r = 0; r < block_rows; ++r) row[r] = a + (i + r) * cols;
        dots_avx2<block_rows>(row, v, cols, w + i);
        interrupter.progress(block_rows * cols);
    }
    for (; i < rows; ++i) {
        const double *row[1] = {a + i * cols};
        dots_avx2<1>(row, v, cols, w + i);
    }
}

OSTREL_TARGET_AVX2 void deflate_avx2(double *a, std::int64_t rows, std::int64_t cols, const double *u, double sigma,
                                     const double *v, Interrupter &interrupter) {
    std::int64_t i = 0;
    for (; i < rows; i += block_rows) {
        const int count = static_cast<int>(std::min<std::int64_t>(block_rows, rows - i));
        double d[block_rows];
        double *row[block_rows];
        for (int r = 0; r < count; ++r) {
            d[r] = u[i + r] * sigma;
            row[r] = a + (i + r) * cols;
        }
        if (count == block_rows)
            deflate_rows_avx2<block_rows>(d, row, v, cols);
        else
            for (int r = 0; r < count; ++r) deflate_rows_avx2<1>(d + r, row + r, v, cols);
        interrupter.progress(count * cols);
    }
}
#endif

bool simd_allowed(bool use_simd) {
#ifdef OSTREL_HAVE_X86_SIMD
    return use_simd && cpu_has_avx2_fma();
#else
    (void)use_simd;
    return false;
#endif
}

}  // namespace

void sweep(const double *a, std::int64_t rows, std::int64_t cols, const double *v, double *u, double *w,
           bool use_simd, Interrupter &interrupter) {
#ifdef OSTREL_HAVE_X86_SIMD
    if (simd_allowed(use_simd)) return sweep_avx2(a, rows, cols, v, u, w, interrupter);
#endif
    (void)use_simd;
    for (std::int64_t i = 0; i < rows; ++i) {
        const double *row = a + i * cols;
        u[i] = dot_plain(row, v, cols);
        axpy_plain(u[i], row, w, cols);
        interrupter.progress(2 * cols);
    }
}

void multiply(const double *a, std::int64_t rows, std::int64_t cols, const double *v, double *w, bool use_simd,
              Interrupter &interrupter) {
#ifdef OSTREL_HAVE_X86_SIMD
    if (simd_allowed(use_simd)) return multiply_avx2(a, rows, cols, v, w, interrupter);
#endif
    (void)use_simd;
    for (std::int64_t i = 0; i < rows; ++i) {
        w[i] = dot_plain(a + i * cols, v, cols);
        interrupter.progress(cols);
    }
}

void deflate(double *a, std::int64_t rows, std::int64_t cols, const double *u, double sigma, const double *v,
             bool use_simd, Interrupter &interrupter) {
#ifdef OSTREL_HAVE_X86_SIMD
    if (simd_allowed(use_simd)) return deflate_avx2(a, rows, cols, u, sigma, v, interrupter);
#endif
    (void)use_simd;
    for (std::int64_t i = 0; i < rows; ++i) {
        double *__restrict row = a + i * cols;
        const double d = u[i] * sigma;
        for (std::int64_t j = 0; j < cols; ++j) row[j] = row[j] - d * v[j];
        interrupter.progress(cols);
    }
}

}  // namespace power_passes

namespace {

constexpr double normalise_threshold = 2.220446049250313e-16;  // 2^-52

double norm(const std::vector<double> &w) {
    double s = 0.0;
    for (double x : w) s += x * x;
    return std::sqrt(s);
}

// Divides by the norm only when the norm exceeds 2^-52: a vanishing vector is left as it is
// rather than blown up into noise.
void normalise(std::vector<double> &w) {
    const double n = norm(w);
    if (n > normalise_threshold)
        for (double &x : w) x = x / n;
}

}  // namespace

ComponentSet power_iteration_solver(const Embedding &embedding, std::int64_t r, std::int32_t power_iterations,
                                    std::uint32_t seed, bool use_simd, Interrupter &interrupter) {
    const std::int64_t rows = embedding.rows, cols = embedding.cols;
    std::vector<double> a(static_cast<std::size_t>(rows * cols));
    embedding.fill(a.data());
    NormalDeviateStream stream(seed);  // one stream per call: its cache carries over components
    const std::int32_t sweeps = std::max<std::int32_t>(power_iterations, 2);

    ComponentSet set;
    set.components.reserve(static_cast<std::size_t>(r));
    set.singular_values.reserve(static_cast<std::size_t>(r));
    std::vector<double> u(static_cast<std::size_t>(rows)), v(static_cast<std::size_t>(cols)),
        w(static_cast<std::size_t>(cols)), av(static_cast<std::size_t>(rows));
    for (std::int64_t c = 0; c < r; ++c) {
        for (double &x : v) x = stream.next();
        normalise(v);
        for (std::int32_t s = 0; s < sweeps; ++s) {
            // u = A v and A^T u in one pass over the matrix. A^T u is accumulated from the raw
            // u and scaled by u's norm afterwards: the same vector as A^T applied to the
            // normalised u, up to rounding, with half the memory traffic.
            std::fill(w.begin(), w.end(), 0.0);
            power_passes::sweep(a.data(), rows, cols, v.data(), u.data(), w.data(), use_simd, interrupter);
            const double nu = norm(u);
            if (nu > normalise_threshold) {
                for (double &x : u) x = x / nu;
                for (double &x : w) x = x / nu;
            }
            v.swap(w);
            normalise(v);
        }
        power_passes::multiply(a.data(), rows, cols, v.data(), av.data(), use_simd, interrupter);
        const double sigma = dot(u, av);
        if (!std::isfinite(sigma) || std::fabs(sigma) <= 1e-10) break;  // nothing left worth a component
        orient_eigenvectors(u, v);
        set.components.push_back(embedding.reconstruct(u, v, sigma));
        set.singular_values.push_back(sigma);
        // The last component's deflation would never be read.
        if (c + 1 < r) power_passes::deflate(a.data(), rows, cols, u.data(), sigma, v.data(), use_simd, interrupter);
    }
    return set;
}

}  // namespace ostrel
