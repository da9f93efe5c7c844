// The Lanczos solver of "exact" and the small SVD inside it, on dense matrices with known singular
// values: well separated, geometric over sixteen decades, clustered, exactly equal pairs, rank
// deficient and zero. Every triple is held to its explicit residuals and to the known values,
// relative to the largest; the small SVD also to orthonormal factors that reproduce the matrix.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <random>
#include <vector>

#include "check.hpp"
#include "common/interrupt.hpp"
#include "ssa/basis_passes.hpp"
#include "ssa/lanczos_svd.hpp"
#include "ssa/small_svd.hpp"

namespace {

using Matrix = std::vector<double>;  // row-major unless said otherwise

// `count` orthonormal columns of length n (column-major), by twice-applied Gram-Schmidt of normal
// draws.
Matrix orthonormal_columns(std::int64_t n, std::int64_t count, std::mt19937_64 &rng) {
    std::normal_distribution<double> draw(0.0, 1.0);
    Matrix q(static_cast<std::size_t>(n * count));
    // Needs count <= n: a further column would have nothing left after the projections except
    // rounding noise, which the division by its norm would then blow up.
    for (std::int64_t c = 0; c < count; ++c) {
        double *col = q.data() + c * n;
        for (std::int64_t i = 0; i < n; ++i) col[i] = draw(rng);
        // When a draw lies mostly along earlier columns, the subtraction cancels and leaves
        // rounding errors that are not orthogonal to them. The second pass removes that remainder.
        for (int pass = 0; pass < 2; ++pass)
            for (std::int64_t d = 0; d < c; ++d) {
                const double *other = q.data() + d * n;
                // The coefficient is taken from the column as already reduced by the earlier
                // projections, not from the original draw.
                double h = 0.0;
                for (std::int64_t i = 0; i < n; ++i) h += other[i] * col[i];
                for (std::int64_t i = 0; i < n; ++i) col[i] -= h * other[i];
            }
        double norm = 0.0;
        for (std::int64_t i = 0; i < n; ++i) norm += col[i] * col[i];
        norm = std::sqrt(norm);
        for (std::int64_t i = 0; i < n; ++i) col[i] /= norm;
    }
    return q;
}

// A rows x cols matrix (row-major) with the given singular values (descending).
Matrix with_spectrum(std::int64_t rows, std::int64_t cols, const std::vector<double> &values, unsigned seed) {
    // The generator is local, so the same shape, values and seed give the same matrix again.
    std::mt19937_64 rng(seed);
    const std::int64_t k = static_cast<std::int64_t>(values.size());
    // Both factors draw from one generator, u first. Swapping them would change the matrices the
    // tests run on. The number of values must not exceed the smaller dimension.
    const Matrix u = orthonormal_columns(rows, k, rng), v = orthonormal_columns(cols, k, rng);
    Matrix a(static_cast<std::size_t>(rows * cols), 0.0);
    // Adds one outer product, value times left column times right column, for each singular value.
    // A zero value adds nothing, which is how the rank deficient and zero matrices arise.
    for (std::int64_t c = 0; c < k; ++c)
        for (std::int64_t i = 0; i < rows; ++i)
            for (std::int64_t j = 0; j < cols; ++j)
                a[static_cast<std::size_t>(i * cols + j)] += values[static_cast<std::size_t>(c)] *
                                                             u[static_cast<std::size_t>(c * rows + i)] *
                                                             v[static_cast<std::size_t>(c * cols + j)];
    return a;
}

// Both closures hold a reference to the matrix, so it must outlive the returned products; the
// tests declare the matrix first for that reason.
ostrel::MatrixProducts dense_products(const Matrix &a, std::int64_t rows, std::int64_t cols) {
    ostrel::MatrixProducts p;
    p.rows = rows;
    p.cols = cols;
    p.multiply = [&a, rows, cols](const double *v, double *u) {
        for (std::int64_t i = 0; i < rows; ++i) {
            double s = 0.0;
            for (std::int64_t j = 0; j < cols; ++j) s += a[static_cast<std::size_t>(i * cols + j)] * v[j];
            u[i] = s;
        }
    };
    p.multiply_transposed = [&a, rows, cols](const double *u, double *v) {
        // The transposed product accumulates into v row by row, following the storage order of the
        // matrix, so old contents must be cleared first.
        for (std::int64_t j = 0; j < cols; ++j) v[j] = 0.0;
        for (std::int64_t i = 0; i < rows; ++i)
            for (std::int64_t j = 0; j < cols; ++j) v[j] += a[static_cast<std::size_t>(i * cols + j)] * u[i];
    };
    return p;
}

double norm(const double *x, std::int64_t n) {
    double s = 0.0;
    for (std::int64_t i = 0; i < n; ++i) s += x[i] * x[i];
    return std::sqrt(s);
}

// The name labels failure messages and also lets the small SVD test pick out the geometric case,
// so renaming that entry would disable its skip.
struct Spectrum {
    const char *name;
    std::vector<double> values;
};

// Each list is descending, because the tests compare values index by index and take the first as
// the largest.
std::vector<Spectrum> spectra(std::int64_t k) {
    std::vector<Spectrum> out;
    std::vector<double> separated, geometric, clustered, pairs, deficient;
    for (std::int64_t c = 0; c < k; ++c) {
        const double x = static_cast<double>(c);
        separated.push_back(100.0 / (1.0 + x));
        // Runs from 1 down to 1e-16 whatever k is. With k = 1 the exponent is zero divided by
        // zero, so the value is NaN and callers need a larger k.
        geometric.push_back(std::pow(10.0, -16.0 * x / static_cast<double>(k - 1)));
        // Six values sit 1e-6 apart, from 1 down to 0.999995, and then the list drops to 0.5 / 6,
        // about 0.083. The first branch also keeps x = 0 out of the division.
        clustered.push_back(c < 6 ? 1.0 - 1e-6 * x : 0.5 / x);
        pairs.push_back(50.0 / (1.0 + std::floor(x / 2.0)));  // every value twice
        // Gives 3, 2, 1 and then zeros; with k below 3 the list is cut short and the matrix has
        // full rank.
        deficient.push_back(c < 3 ? 3.0 - x : 0.0);
    }
    out.push_back({"separated", separated});
    out.push_back({"geometric", geometric});
    out.push_back({"clustered", clustered});
    out.push_back({"equal pairs", pairs});
    out.push_back({"rank three", deficient});
    out.push_back({"zero", std::vector<double>(static_cast<std::size_t>(k), 0.0)});
    return out;
}

}  // namespace

KERNEL_TEST(small_svd_reproduces_matrices_of_known_spectrum) {
    for (std::int64_t n : {1, 2, 5, 31}) {
        for (const Spectrum &s : spectra(n)) {
            // A size of 1 would make the geometric value NaN, and size 2 would leave just the two
            // extremes.
            if (n < 3 && std::string(s.name) == "geometric") continue;
            // Column-major is the row-major matrix transposed: the same singular values.
            const Matrix a = with_spectrum(n, n, s.values, static_cast<unsigned>(n) + 5u);
            const ostrel::SmallSvd svd = ostrel::small_svd(a, n);
            // The floor keeps the relative figures in the message from dividing by zero for the
            // zero matrix. Its bound then shrinks to about 1e-314, so the values must be
            // practically exact zeros.
            const double top = std::max(s.values[0], 1e-300);
            double value_gap = 0.0, rebuilt_gap = 0.0, orthogonality = 0.0;
            for (std::int64_t k = 0; k < n; ++k)
                value_gap = std::max(value_gap, std::fabs(svd.values[k] - s.values[static_cast<std::size_t>(k)]));
            for (std::int64_t i = 0; i < n; ++i)
                for (std::int64_t j = 0; j < n; ++j) {
                    // One pair of indices serves two purposes: entry (i, j) of the rebuilt matrix,
                    // and the dot product of columns i and j of each factor.
                    double rebuilt = 0.0, pp = 0.0, qq = 0.0;
                    for (std::int64_t k = 0; k < n; ++k) {
                        // Both factors are column-major, so k * n selects the vector. The right
                        // factor holds the vectors themselves, not their transpose.
                        rebuilt += svd.left[k * n + i] * svd.values[k] * svd.right[k * n + j];
                        pp += svd.left[i * n + k] * svd.left[j * n + k];
                        qq += svd.right[i * n + k] * svd.right[j * n + k];
                    }
                    // The solver was given the array as column-major, so entry (i, j) is read at j
                    // * n + i. Using i * n + j would compare against the transpose.
                    rebuilt_gap = std::max(rebuilt_gap, std::fabs(rebuilt - a[j * n + i]));
                    const double unit = i == j ? 1.0 : 0.0;
                    orthogonality = std::max({orthogonality, std::fabs(pp - unit), std::fabs(qq - unit)});
                }
            // The first two gaps scale with the largest value, while orthogonality is absolute
            // because unit vectors have no scale.
            const bool good = value_gap <= 1e-14 * top && rebuilt_gap <= 1e-14 * top && orthogonality <= 1e-13;
            CHECK(good);
            if (!good)
                std::cerr << "  n " << n << ", " << s.name << ": values " << value_gap / top << ", rebuilt "
                          << rebuilt_gap / top << ", orthogonality " << orthogonality << "\n";
        }
    }
}

KERNEL_TEST(lanczos_triples_meet_their_residual_bound_and_the_known_values) {
    ostrel::Interrupter quiet;
    // Tall and wide shapes are both covered, so the smaller side is once the rows and twice the
    // columns.
    for (const auto &shape : {std::pair<std::int64_t, std::int64_t>{120, 80}, {60, 200}, {300, 41}}) {
        const std::int64_t rows = shape.first, cols = shape.second;
        const std::int64_t k = std::min(rows, cols);
        for (const Spectrum &s : spectra(k)) {
            const Matrix a = with_spectrum(rows, cols, s.values, static_cast<unsigned>(rows + cols));
            const ostrel::MatrixProducts products = dense_products(a, rows, cols);
            // With 12 triples the rank three matrix is asked for more than its rank, and the
            // remaining values are expected to be zero within the bound.
            for (std::int64_t count : {1, 5, 12}) {
                bool converged = false;
                const ostrel::TruncatedSvd t =
                    ostrel::lanczos_svd(products, count, ostrel::SimdPaths::allowed, converged, quiet);
                CHECK(converged);
                const double top = std::max(s.values[0], 1e-300);
                double value_gap = 0.0, residual = 0.0;
                std::vector<double> av(static_cast<std::size_t>(rows)), atu(static_cast<std::size_t>(cols));
                for (std::int64_t c = 0; c < count; ++c) {
                    const double sigma = t.values[static_cast<std::size_t>(c)];
                    value_gap = std::max(value_gap, std::fabs(sigma - s.values[static_cast<std::size_t>(c)]));
                    // Triple c starts at c * rows on the left and c * cols on the right, since the
                    // two sides have different lengths.
                    const double *u = t.left.data() + c * rows, *v = t.right.data() + c * cols;
                    products.multiply(v, av.data());
                    products.multiply_transposed(u, atu.data());
                    // Turns the products into the residuals A v - sigma u and, below, A^T u -
                    // sigma v. Checking both sides matters because a wrong left vector could
                    // otherwise hide behind a good right one. The buffers are overwritten for the
                    // next triple.
                    for (std::int64_t i = 0; i < rows; ++i) av[i] -= sigma * u[i];
                    for (std::int64_t j = 0; j < cols; ++j) atu[j] -= sigma * v[j];
                    residual = std::max({residual, norm(av.data(), rows), norm(atu.data(), cols)});
                }
                // The accepted residual bound, with room for the rounding of the final rotation.
                const bool good = value_gap <= 1e-13 * top && residual <= 10.0 * ostrel::residual_tolerance * top;
                CHECK(good);
                if (!good)
                    std::cerr << "  " << rows << " x " << cols << ", " << s.name << ", " << count << " triples: values "
                              << value_gap / top << ", residual " << residual / top << " (relative)\n";
            }
        }
    }
}

KERNEL_TEST(lanczos_results_depend_only_on_the_matrix_whatever_the_lanes) {
    ostrel::Interrupter quiet;
    std::vector<double> values;
    for (int c = 0; c < 40; ++c) values.push_back(1.0 / (1.0 + c));
    const Matrix a = with_spectrum(90, 70, values, 3u);
    const ostrel::MatrixProducts products = dense_products(a, 90, 70);
    bool converged = false;
    const ostrel::TruncatedSvd first = ostrel::lanczos_svd(products, 6, ostrel::SimdPaths::allowed, converged, quiet);
    // The first round repeats the same call and shows that a rerun changes nothing; the second
    // switches to the plain lanes. The comparisons are exact, with no tolerance.
    for (ostrel::SimdPaths simd : {ostrel::SimdPaths::allowed, ostrel::SimdPaths::plain}) {
        const ostrel::TruncatedSvd again = ostrel::lanczos_svd(products, 6, simd, converged, quiet);
        CHECK(first.values == again.values);
        // Compares the six left columns of 90 entries; the right ones below have 70.
        CHECK(std::equal(first.left.begin(), first.left.begin() + 6 * 90, again.left.begin()));
        CHECK(std::equal(first.right.begin(), first.right.begin() + 6 * 70, again.right.begin()));
    }
}

KERNEL_TEST(basis_passes_give_the_plain_bits_in_every_lane_width) {
    const ostrel::BasisPassKernels &plain = ostrel::plain_basis_passes();
    const ostrel::BasisPassKernels &widest = ostrel::basis_passes(ostrel::SimdPaths::allowed);
    std::mt19937_64 rng(17);
    std::normal_distribution<double> draw(0.0, 1.0);
    // Lengths on both sides of 16 leave different remainders after whole vector lanes, and 0
    // covers the empty range.
    for (std::int64_t n : {0, 1, 7, 15, 16, 17, 33, 1000, 1031}) {
        for (std::int64_t count : {1, 3, 26}) {
            // The spare element keeps the arrays non-empty when n is 0 and gives a place past the
            // range where a stray write would show.
            std::vector<double> vectors(static_cast<std::size_t>(count * n + 1)), w(static_cast<std::size_t>(n + 1)),
                weights(static_cast<std::size_t>(count));
            for (double &x : vectors) x = draw(rng);
            for (double &x : w) x = draw(rng);
            for (double &x : weights) x = draw(rng);
            // Exact equality of a sum requires both kernels to add in the same grouping, whatever
            // their lane width.
            CHECK(plain.dot(vectors.data(), w.data(), n) == widest.dot(vectors.data(), w.data(), n));
            // Begin at 1 as well, where no stretch starts on a vector boundary.
            for (std::int64_t begin : {std::int64_t{0}, std::min<std::int64_t>(1, n)}) {
                // The subtraction works in place, so each kernel gets its own copy and w stays
                // unchanged for the next starting index.
                std::vector<double> w_plain = w, w_wide = w;
                plain.subtract_combination(w_plain.data(), vectors.data(), n, weights.data(), count, begin, n);
                widest.subtract_combination(w_wide.data(), vectors.data(), n, weights.data(), count, begin, n);
                // Whole vectors are compared, so an element before begin or past n that just one
                // kernel touched also counts as a difference.
                CHECK(w_plain == w_wide);
                std::vector<double> out_plain(static_cast<std::size_t>(n + 1), 0.0), out_wide = out_plain;
                plain.gather_combination(out_plain.data(), vectors.data(), n, weights.data(), count, begin, n);
                widest.gather_combination(out_wide.data(), vectors.data(), n, weights.data(), count, begin, n);
                CHECK(out_plain == out_wide);
            }
        }
    }
}
