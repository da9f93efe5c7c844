#include "fft/length_search.hpp"

#include <algorithm>
#include <limits>

#include "fft/pass_table.hpp"

namespace ostrel::fft {

double pass_cost(int p) {
    const double h = (p - 1) / 2;
    const double butterfly = p == 2 ? 2.0 : p == 4 ? 4.0 : (8.0 * h * h + 10.0 * h) / p;
    return butterfly + 6.0 * (p - 1) / p + 4.0;
}

std::vector<int> pass_radices(std::int64_t n, bool &ok) {
    std::vector<int> radices;
    int twos = 0;
    while (n % 2 == 0) {
        n /= 2;
        ++twos;
    }
    for (; twos >= 2; twos -= 2) radices.push_back(4);
    if (twos == 1) radices.push_back(2);
    for (std::int64_t p = 3; p * p <= n; p += 2)
        while (n % p == 0) {
            radices.push_back(static_cast<int>(p));
            n /= p;
        }
    ok = true;
    if (n > 1) {
        if (n > largest_mixed_radix)
            ok = false;
        else
            radices.push_back(static_cast<int>(n));
    }
    return radices;
}

double transform_cost(std::int64_t n) {
    bool ok = false;
    const std::vector<int> radices = pass_radices(n, ok);
    double per_element = 0.0;
    if (n < streamed_from) {
        // In the cache: the passes' arithmetic.
        for (const int p : radices) per_element += pass_cost(p);
        return per_element * static_cast<double>(n);
    }
    // Beyond the cache every pass streams its buffers once, so the number of passes counts more
    // than their arithmetic (a radix-7 pass costs more than the others); and large powers of two
    // in the length make the strides of the first passes (or of a blocked transform's columns)
    // powers of two too, whose loads and stores collide in the same cache sets. Fitted on a
    // two-core EPYC near 10^6: 2^6 5^6 took 11.7 ns per element for a forward and an inverse
    // real transform, 2^20 17.4 ns, 2^14 5^3 16.7 ns.
    int twos = 0;
    for (const int p : radices) {
        per_element += p == 7 ? 20.0 : p <= 5 ? 12.5 : 3.0 * p;
        twos += p == 4 ? 2 : p == 2 ? 1 : 0;
    }
    per_element += 5.0 * std::max(0, twos - 6);
    return per_element * static_cast<double>(n);
}

std::int64_t cheapest_length(std::int64_t least, std::int64_t most, std::int64_t multiple) {
    std::int64_t best = 0;
    double best_cost = std::numeric_limits<double>::infinity();
    for (std::int64_t a = multiple; a <= most; a *= 2)
        for (std::int64_t b = a; b <= most; b *= 3)
            for (std::int64_t c = b; c <= most; c *= 5)
                for (std::int64_t d = c; d <= most; d *= 7) {
                    if (d < least) continue;
                    const double cost = transform_cost(d);
                    if (cost < best_cost) {
                        best_cost = cost;
                        best = d;
                    }
                }
    return best;
}

std::int64_t convolution_length(std::int64_t n, std::int64_t outputs) {
    // The cheapest length M >= n + outputs - 1 below 4n, and what the convolution costs with it:
    // two transforms of length M and the element-wise steps around them.
    auto bluestein = [n, outputs](double &cost) {
        const std::int64_t m = cheapest_length(n + outputs - 1, 4 * n, 1);
        cost = 2.0 * transform_cost(m) + 8.0 * static_cast<double>(m) + 16.0 * static_cast<double>(n);
        return m;
    };
    bool ok = false;
    pass_radices(n, ok);
    double cost = 0.0;
    if (!ok) return bluestein(cost);
    // Below a few hundred points the passes win even with the largest radices.
    if (n < 256) return 0;
    const std::int64_t m = bluestein(cost);
    return cost < transform_cost(n) ? m : 0;
}

}  // namespace ostrel::fft
