#include "ssa/solvers.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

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

double dot(const double *a, const double *b, std::int64_t n) {
    double s = 0.0;
    for (std::int64_t j = 0; j < n; ++j) s += a[j] * b[j];
    return s;
}

double dot(const std::vector<double> &a, const std::vector<double> &b) {
    if (a.size() != b.size()) throw std::invalid_argument("dot: vector size mismatch.");
    return dot(a.data(), b.data(), static_cast<std::int64_t>(a.size()));
}

ComponentSet svd_solver(SvdService &svd, const Embedding &embedding, std::int64_t r, Interrupter &interrupter) {
    const std::int64_t rows = embedding.rows, cols = embedding.cols;
    const SvdFactors f = svd.reduced_svd(rows, cols, embedding.fill);
    const std::int64_t count = std::min<std::int64_t>(r, f.rank);

    ComponentSet set;
    set.components.reserve(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    set.singular_values.reserve(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    std::vector<double> u(static_cast<std::size_t>(rows)), v(static_cast<std::size_t>(cols));
    for (std::int64_t k = 0; k < count; ++k) {
        const double sigma = f.singular_values[k];
        if (!std::isfinite(sigma) || sigma <= 1e-12) continue;  // skipped; later values still count
        for (std::int64_t i = 0; i < rows; ++i) u[i] = f.u[i * f.rank + k];
        const double *vt_row = f.vt.data() + k * cols;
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

void axpy_plain(double d, const double *__restrict x, double *__restrict y, std::int64_t n) {
    for (std::int64_t j = 0; j < n; ++j) y[j] = y[j] + d * x[j];
}

void deflate_row_plain(double *__restrict row, double d, const double *__restrict v, std::int64_t n) {
    for (std::int64_t j = 0; j < n; ++j) row[j] = row[j] - d * v[j];
}

#ifdef OSTREL_HAVE_X86_SIMD
// One step of a pass over the matrix: R rows come in from memory and are dotted with v (after
// their pending deflation, written back, when Deflate), while the previous block's Q rows, still
// in cache, are added into w = A^T u. Several rows at once keep several memory streams in flight
// and read v and w once per block instead of once per row.
//
// A row's dot product is formed the same way whatever block it falls in (one four-lane sum over
// j, its lanes added pairwise, then the scalar tail), and w receives the rows strictly in row
// order, one fused multiply-add per row and element, exactly as one row at a time would.
// The rows are long and cross a page every 512 values, where the hardware's stream prefetch
// stops; asking for the values 2 KiB ahead keeps the row streams coming.
constexpr std::int64_t prefetch_distance = 256;

template <int R, int Q, bool Deflate>
OSTREL_TARGET_AVX2 inline void block_step(double *const *fresh, const double *deflate_by, const double *deflate_v,
                                          const double *v, double *dots, const double *const *cached,
                                          const double *weights, double *w, std::int64_t n) {
    __m256d acc[R], dd[R], dq[Q > 0 ? Q : 1];
    for (int r = 0; r < R; ++r) {
        acc[r] = _mm256_setzero_pd();
        if constexpr (Deflate) dd[r] = _mm256_set1_pd(deflate_by[r]);
    }
    for (int q = 0; q < Q; ++q) dq[q] = _mm256_set1_pd(weights[q]);
    std::int64_t j = 0;
    for (; j + 4 <= n; j += 4) {
        if ((j & 7) == 0)  // once per cache line and row; a prefetch past the end never faults
            for (int r = 0; r < R; ++r)
                _mm_prefetch(reinterpret_cast<const char *>(fresh[r] + j + prefetch_distance), _MM_HINT_T0);
        const __m256d vv = _mm256_loadu_pd(v + j);
        __m256d old_v = _mm256_setzero_pd();
        if constexpr (Deflate) old_v = _mm256_loadu_pd(deflate_v + j);
        for (int r = 0; r < R; ++r) {
            __m256d x = _mm256_loadu_pd(fresh[r] + j);
            if constexpr (Deflate) {
                x = _mm256_fnmadd_pd(dd[r], old_v, x);
                _mm256_storeu_pd(fresh[r] + j, x);
            }
            acc[r] = _mm256_fmadd_pd(x, vv, acc[r]);
        }
        if constexpr (Q > 0) {
            __m256d wv = _mm256_loadu_pd(w + j);
            for (int q = 0; q < Q; ++q) wv = _mm256_fmadd_pd(dq[q], _mm256_loadu_pd(cached[q] + j), wv);
            _mm256_storeu_pd(w + j, wv);
        }
    }
    for (int r = 0; r < R; ++r) {
        alignas(32) double lanes[4];
        _mm256_store_pd(lanes, acc[r]);
        double s = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        for (std::int64_t t = j; t < n; ++t) {
            double x = fresh[r][t];
            if constexpr (Deflate) {
                x = std::fma(-deflate_by[r], deflate_v[t], x);
                fresh[r][t] = x;
            }
            s = std::fma(x, v[t], s);
        }
        dots[r] = s;
    }
    if constexpr (Q > 0) {
        for (std::int64_t t = j; t < n; ++t) {
            double acc_w = w[t];
            for (int q = 0; q < Q; ++q) acc_w = std::fma(weights[q], cached[q][t], acc_w);
            w[t] = acc_w;
        }
    }
}

// w += weights[q] * cached[q] for q ascending: the Q half of block_step on its own.
template <int Q>
OSTREL_TARGET_AVX2 inline void add_rows_avx2(const double *const *cached, const double *weights, double *w,
                                             std::int64_t n) {
    __m256d dq[Q];
    for (int q = 0; q < Q; ++q) dq[q] = _mm256_set1_pd(weights[q]);
    std::int64_t j = 0;
    for (; j + 4 <= n; j += 4) {
        __m256d wv = _mm256_loadu_pd(w + j);
        for (int q = 0; q < Q; ++q) wv = _mm256_fmadd_pd(dq[q], _mm256_loadu_pd(cached[q] + j), wv);
        _mm256_storeu_pd(w + j, wv);
    }
    for (; j < n; ++j) {
        double acc_w = w[j];
        for (int q = 0; q < Q; ++q) acc_w = std::fma(weights[q], cached[q][j], acc_w);
        w[j] = acc_w;
    }
}

constexpr int block_rows = 4;

template <bool Deflate>
OSTREL_TARGET_AVX2 void sweep_avx2(double *a, std::int64_t rows, std::int64_t cols, const double *v, double *u,
                                   double *w, const Deflation *deflation, Interrupter &interrupter) {
    const std::int64_t full = rows / block_rows * block_rows;
    double *previous[block_rows];
    double by[block_rows];
    for (std::int64_t i = 0; i < full; i += block_rows) {
        double *fresh[block_rows];
        for (int r = 0; r < block_rows; ++r) {
            fresh[r] = a + (i + r) * cols;
            if constexpr (Deflate) by[r] = deflation->u[i + r] * deflation->sigma;
        }
        const double *dv = Deflate ? deflation->v : nullptr;
        if (i == 0)
            block_step<block_rows, 0, Deflate>(fresh, by, dv, v, u + i, nullptr, nullptr, w, cols);
        else
            block_step<block_rows, block_rows, Deflate>(fresh, by, dv, v, u + i, previous, u + i - block_rows, w, cols);
        for (int r = 0; r < block_rows; ++r) previous[r] = fresh[r];
        interrupter.progress((Deflate ? 3 : 2) * block_rows * cols);
    }
    if (full > 0) add_rows_avx2<block_rows>(previous, u + full - block_rows, w, cols);
    for (std::int64_t i = full; i < rows; ++i) {
        double *fresh[1] = {a + i * cols};
        double one_by[1] = {Deflate ? deflation->u[i] * deflation->sigma : 0.0};
        block_step<1, 0, Deflate>(fresh, one_by, Deflate ? deflation->v : nullptr, v, u + i, nullptr, nullptr, w, cols);
        add_rows_avx2<1>(fresh, u + i, w, cols);
    }
}

OSTREL_TARGET_AVX2 void multiply_avx2(const double *a, std::int64_t rows, std::int64_t cols, const double *v,
                                      double *out, Interrupter &interrupter) {
    // Never written: block_step writes rows back only when it deflates.
    double *base = const_cast<double *>(a);
    std::int64_t i = 0;
    for (; i + block_rows <= rows; i += block_rows) {
        double *fresh[block_rows];
        for (int r = 0; r < block_rows; ++r) fresh[r] = base + (i + r) * cols;
        block_step<block_rows, 0, false>(fresh, nullptr, nullptr, v, out + i, nullptr, nullptr, nullptr, cols);
        interrupter.progress(block_rows * cols);
    }
    for (; i < rows; ++i) {
        double *fresh[1] = {base + i * cols};
        block_step<1, 0, false>(fresh, nullptr, nullptr, v, out + i, nullptr, nullptr, nullptr, cols);
    }
}
#endif

}  // namespace

void sweep(double *a, std::int64_t rows, std::int64_t cols, const double *v, double *u, double *w,
           const Deflation *deflation, SimdPaths simd, Interrupter &interrupter) {
#ifdef OSTREL_HAVE_X86_SIMD
    if (avx2_fma_usable(simd)) {
        if (deflation)
            sweep_avx2<true>(a, rows, cols, v, u, w, deflation, interrupter);
        else
            sweep_avx2<false>(a, rows, cols, v, u, w, nullptr, interrupter);
        return;
    }
#else
    (void)simd;
#endif
    for (std::int64_t i = 0; i < rows; ++i) {
        double *row = a + i * cols;
        if (deflation) deflate_row_plain(row, deflation->u[i] * deflation->sigma, deflation->v, cols);
        u[i] = dot(row, v, cols);
        axpy_plain(u[i], row, w, cols);
        interrupter.progress((deflation ? 3 : 2) * cols);
    }
}

void multiply(const double *a, std::int64_t rows, std::int64_t cols, const double *v, double *w, SimdPaths simd,
              Interrupter &interrupter) {
#ifdef OSTREL_HAVE_X86_SIMD
    if (avx2_fma_usable(simd)) return multiply_avx2(a, rows, cols, v, w, interrupter);
#else
    (void)simd;
#endif
    for (std::int64_t i = 0; i < rows; ++i) {
        w[i] = dot(a + i * cols, v, cols);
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
                                    std::uint32_t seed, SimdPaths simd, Interrupter &interrupter) {
    const std::int64_t rows = embedding.rows, cols = embedding.cols;
    // Left uninitialised: the fill writes every value, and zeroing first would cost a full extra
    // pass over a matrix that can be hundreds of megabytes.
    const std::unique_ptr<double[]> a(new double[static_cast<std::size_t>(rows * cols)]);
    embedding.fill(a.get());
    NormalDeviateStream stream(seed);  // one stream per call: its cache carries over components
    const std::int32_t sweeps = std::max<std::int32_t>(power_iterations, 2);

    ComponentSet set;
    set.components.reserve(static_cast<std::size_t>(r));
    set.singular_values.reserve(static_cast<std::size_t>(r));
    std::vector<double> u(static_cast<std::size_t>(rows)), v(static_cast<std::size_t>(cols)),
        w(static_cast<std::size_t>(cols)), av(static_cast<std::size_t>(rows));
    // The deflation by the last accepted triple is applied by the next component's first sweep as
    // it reads each row, which saves a pass over the matrix; the matrix values are the same.
    std::vector<double> deflate_u, deflate_v;
    power_passes::Deflation pending;
    bool has_pending = false;
    for (std::int64_t c = 0; c < r; ++c) {
        for (double &x : v) x = stream.next();
        normalise(v);
        for (std::int32_t s = 0; s < sweeps; ++s) {
            // u = A v and A^T u in one pass over the matrix. A^T u is accumulated from the raw
            // u and scaled by u's norm afterwards: the same vector as A^T applied to the
            // normalised u, up to rounding, with half the memory traffic.
            std::fill(w.begin(), w.end(), 0.0);
            power_passes::sweep(a.get(), rows, cols, v.data(), u.data(), w.data(), has_pending ? &pending : nullptr,
                                simd, interrupter);
            has_pending = false;
            const double nu = norm(u);
            if (nu > normalise_threshold) {
                for (double &x : u) x = x / nu;
                for (double &x : w) x = x / nu;
            }
            v.swap(w);
            normalise(v);
        }
        power_passes::multiply(a.get(), rows, cols, v.data(), av.data(), simd, interrupter);
        const double sigma = dot(u, av);
        if (!std::isfinite(sigma) || std::fabs(sigma) <= 1e-10) break;  // nothing left worth a component
        orient_eigenvectors(u, v);
        set.components.push_back(embedding.reconstruct(u, v, sigma));
        set.singular_values.push_back(sigma);
        deflate_u = u;
        deflate_v = v;
        pending = {deflate_u.data(), sigma, deflate_v.data()};
        has_pending = true;  // the last component's deflation is never read, and never applied
    }
    return set;
}

namespace {

// w -= sum over the accepted triples c of (sigma_c * (along_c . x)) * across_c, c ascending: the
// correction that turns a product with the matrix into one with the matrix deflated by them.
void subtract_accepted(const std::vector<std::vector<double>> &along, const std::vector<std::vector<double>> &across,
                       const std::vector<double> &sigmas, const std::vector<double> &x, std::vector<double> &w,
                       Interrupter &interrupter) {
    for (std::size_t c = 0; c < sigmas.size(); ++c) {
        const double weight = sigmas[c] * dot(along[c], x);
        const std::vector<double> &direction = across[c];
        for (std::size_t i = 0; i < w.size(); ++i) w[i] = w[i] - weight * direction[i];
        interrupter.progress(static_cast<std::int64_t>(x.size() + w.size()));
    }
}

}  // namespace

ComponentSet matrix_free_power_iteration(HankelOperator &hankel, const Embedding &embedding, std::int64_t r,
                                         std::int32_t power_iterations, std::uint32_t seed, Interrupter &interrupter) {
    const std::int64_t rows = embedding.rows, cols = embedding.cols;
    NormalDeviateStream stream(seed);  // one stream per call: its cache carries over components
    const std::int32_t sweeps = std::max<std::int32_t>(power_iterations, 2);

    ComponentSet set;
    set.components.reserve(static_cast<std::size_t>(r));
    set.singular_values.reserve(static_cast<std::size_t>(r));
    // The accepted triples, oriented as they were reconstructed (flipping both vectors leaves
    // sigma u v^T as it was).
    std::vector<std::vector<double>> lefts, rights;
    std::vector<double> sigmas;
    std::vector<double> u(static_cast<std::size_t>(rows)), v(static_cast<std::size_t>(cols)),
        av(static_cast<std::size_t>(rows));
    for (std::int64_t c = 0; c < r; ++c) {
        for (double &x : v) x = stream.next();
        normalise(v);
        for (std::int32_t s = 0; s < sweeps; ++s) {
            hankel.multiply(v.data(), u.data(), interrupter);
            subtract_accepted(rights, lefts, sigmas, v, u, interrupter);
            normalise(u);
            hankel.multiply_transposed(u.data(), v.data(), interrupter);
            subtract_accepted(lefts, rights, sigmas, u, v, interrupter);
            normalise(v);
        }
        hankel.multiply(v.data(), av.data(), interrupter);
        subtract_accepted(rights, lefts, sigmas, v, av, interrupter);
        const double sigma = dot(u, av);
        if (!std::isfinite(sigma) || std::fabs(sigma) <= 1e-10) break;  // nothing left worth a component
        orient_eigenvectors(u, v);
        set.components.push_back(embedding.reconstruct(u, v, sigma));
        set.singular_values.push_back(sigma);
        lefts.push_back(u);
        rights.push_back(v);
        sigmas.push_back(sigma);
    }
    return set;
}

}  // namespace ostrel
