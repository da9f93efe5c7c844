#include "ssa/solvers.hpp"

#include <algorithm>
#include <cmath>

#include "common/buffer.hpp"
#include "common/memory.hpp"
#include "ssa/dense_passes.hpp"
#include "ssa/lanczos_svd.hpp"
#include "ssa/normal_deviates.hpp"

namespace ostrel {

std::int64_t effective_rank(std::int32_t rank, std::int64_t rows, std::int64_t cols) {
    return std::min<std::int64_t>({std::max<std::int64_t>(rank, 1), rows, cols});
}

void orient_eigenvectors(Samples &u, Samples &v) {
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

ComponentSet svd_solver(SvdService &svd, const Embedding &embedding, std::int64_t r, Interrupter &interrupter) {
    const std::int64_t rows = embedding.rows, cols = embedding.cols;
    const SvdFactors f = svd.reduced_svd(rows, cols, embedding.fill);
    const std::int64_t count = std::min<std::int64_t>(r, f.rank);

    ComponentSet set;
    set.components.reserve(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    set.singular_values.reserve(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    Samples u(static_cast<std::size_t>(rows)), v(static_cast<std::size_t>(cols));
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

ComponentSet lanczos_solver(HankelOperator &hankel, const Embedding &embedding, std::int64_t r, double magnitude,
                            SvdService &svd, SimdPaths simd, Interrupter &interrupter) {
    const std::int64_t rows = embedding.rows, cols = embedding.cols;
    // The squares the solver's norms sum would overflow from values of about 1e150 on (and
    // underflow far below 1e-150), where NumPy's SVD scales the matrix itself. Outside 2^-400 ..
    // 2^400 the solver therefore sees the matrix divided by the power of two nearest the series'
    // largest value; a power of two scales every value exactly, so the triples are the bits an
    // unscaled solve would give where it does not overflow, and the products inside that range
    // need no extra pass.
    const bool in_range = !(magnitude > 0x1p400) && !(magnitude < 0x1p-400 && magnitude > 0.0);
    const double scale = in_range ? 1.0 : std::ldexp(1.0, std::ilogb(magnitude));
    const double unscale = 1.0 / scale;
    MatrixProducts products;
    products.rows = rows;
    products.cols = cols;
    products.multiply = [&](const double *v, double *u) {
        hankel.multiply(v, u, interrupter);
        if (!in_range)
            for (std::int64_t i = 0; i < rows; ++i) u[i] *= unscale;
    };
    products.multiply_transposed = [&](const double *u, double *v) {
        hankel.multiply_transposed(u, v, interrupter);
        if (!in_range)
            for (std::int64_t j = 0; j < cols; ++j) v[j] *= unscale;
    };
    bool converged = false;
    const TruncatedSvd triples = lanczos_svd(products, r, simd, converged, interrupter);
    if (!converged) svd.not_converged();

    ComponentSet set;
    set.components.reserve(static_cast<std::size_t>(r));
    set.singular_values.reserve(static_cast<std::size_t>(r));
    Samples u(static_cast<std::size_t>(rows)), v(static_cast<std::size_t>(cols));
    for (std::int64_t k = 0; k < r; ++k) {
        const double sigma = triples.values[static_cast<std::size_t>(k)] * scale;
        if (!std::isfinite(sigma) || sigma <= 1e-12) continue;  // as the dense solver skips them
        std::copy(triples.left.data() + k * rows, triples.left.data() + (k + 1) * rows, u.begin());
        std::copy(triples.right.data() + k * cols, triples.right.data() + (k + 1) * cols, v.begin());
        orient_eigenvectors(u, v);
        set.components.push_back(embedding.reconstruct(u, v, sigma));
        set.singular_values.push_back(sigma);
    }
    return set;
}

namespace {

constexpr double normalise_threshold = 2.220446049250313e-16;  // 2^-52

double norm(const Samples &w) {
    double s = 0.0;
    for (double x : w) s += x * x;
    return std::sqrt(s);
}

// Divides by the norm only when the norm exceeds 2^-52: a vanishing vector is left as it is
// rather than blown up into noise.
void normalise(Samples &w) {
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
    const UninitialisedBuffer<double> a(static_cast<std::size_t>(checked_mul(rows, cols)));
    embedding.fill(a.data());
    NormalDeviateStream stream(seed);  // one stream per call: its cache carries over components
    const std::int32_t sweeps = std::max<std::int32_t>(power_iterations, 2);

    ComponentSet set;
    set.components.reserve(static_cast<std::size_t>(r));
    set.singular_values.reserve(static_cast<std::size_t>(r));
    Samples u(static_cast<std::size_t>(rows)), v(static_cast<std::size_t>(cols)), w(static_cast<std::size_t>(cols)),
        av(static_cast<std::size_t>(rows));
    // The deflation by the last accepted triple is applied by the next component's first sweep as
    // it reads each row, which saves a pass over the matrix; the matrix values are the same.
    Samples deflate_u, deflate_v;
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
            power_passes::sweep(a.data(), rows, cols, v.data(), u.data(), w.data(), has_pending ? &pending : nullptr,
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
        power_passes::multiply(a.data(), rows, cols, v.data(), av.data(), simd, interrupter);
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
void subtract_accepted(const std::vector<Samples> &along, const std::vector<Samples> &across,
                       const std::vector<double> &sigmas, const Samples &x, Samples &w, Interrupter &interrupter) {
    for (std::size_t c = 0; c < sigmas.size(); ++c) {
        const double weight = sigmas[c] * dot(along[c], x);
        const Samples &direction = across[c];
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
    std::vector<Samples> lefts, rights;
    std::vector<double> sigmas;
    Samples u(static_cast<std::size_t>(rows)), v(static_cast<std::size_t>(cols)), av(static_cast<std::size_t>(rows));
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
