// The reduced singular value decomposition the "exact" SSA solvers stand on, seen from the
// kernel side. The binding serves it from the running interpreter's NumPy; a kernel only receives
// a reference, so it stays free of Python headers and can be driven by any stand-in.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace ostrel {

// Factors of A = U diag(s) Vt for a rows x cols matrix A, as row-major blocks. The service
// answers with exactly this shape (whatever produced the factors), so kernels index them
// without further checks.
struct SvdFactors {
    std::int64_t rank = 0;                // k: the singular values and factor columns answered
    std::vector<double> u;                // rows x k
    std::vector<double> singular_values;  // k values, as answered (descending, non-negative)
    std::vector<double> vt;               // k x cols
};

class SvdService {
public:
    virtual ~SvdService() = default;

    // Reduced SVD (no full matrices) of a rows x cols row-major matrix. `fill` writes the matrix
    // straight into the buffer handed to the solver, so the kernel never holds a second copy.
    virtual SvdFactors reduced_svd(std::int64_t rows, std::int64_t cols, const std::function<void(double *)> &fill) = 0;

    // Raises the error the service's own decomposition raises for a matrix it cannot decompose
    // (one holding an infinity or a NaN), for a solver of the kernel's that meets such a matrix:
    // the caller sees one error whichever solver ran.
    [[noreturn]] virtual void not_converged() = 0;
};

}  // namespace ostrel
