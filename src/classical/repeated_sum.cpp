#include "classical/repeated_sum.hpp"

#include <algorithm>
#include <cmath>

namespace ostrel {
namespace {

constexpr std::int64_t grid_low = std::int64_t{1} << 52;   // 2^52: |sum| / u at the binade's floor
constexpr std::int64_t grid_high = std::int64_t{1} << 53;  // 2^53: |sum| / u at the binade's ceiling
constexpr double term_limit = 2251799813685248.0;          // 2^51: larger terms are never taken in closed form
constexpr double round_shift = 6755399441055744.0;         // 1.5 * 2^52: (v + it) - it rounds |v| < 2^51 to an integer
constexpr std::int64_t longest_wait = 16;                  // periods added plainly between failed attempts, at most

// Every double in the binade [2^E, 2^(E+1)) is a multiple of u = 2^(E-52). Adding a term a to a
// running sum T in that binade gives the exact T + a rounded to that grid, which is
// T + round(a / u) * u, provided the exact T + a is still inside the binade and a / u is not
// halfway between two integers (a tie, whose outcome would depend on T's last bit). Both are
// guaranteed when the rounded partial sum stays at least one u away from either end of the
// binade: the exact sum is then within half a u of it, and so inside. While every partial sum of
// a stretch keeps that margin, the stretch adds integers, and whole periods can be added at once.
//
// Returns how many whole periods were added to `total` this way (at most `periods_left`), or 0
// when the first period already cannot be proven, leaving `total` unchanged.
std::int64_t add_periods_in_closed_form(double &total, const double *values, std::int64_t period,
                                        std::int64_t periods_left) {
    if (!std::isfinite(total) || total == 0.0) return 0;
    int exponent;
    std::frexp(total, &exponent);
    const int binade = exponent - 1;  // |total| in [2^binade, 2^(binade+1))
    // Far from the ends of the double range, so that u and 1/u are plain powers of two.
    if (binade < -900 || binade > 900) return 0;
    const double to_units = std::ldexp(1.0, 52 - binade), from_units = std::ldexp(1.0, binade - 52);
    const std::int64_t sign = total > 0.0 ? 1 : -1;
    const std::int64_t start = static_cast<std::int64_t>(std::fabs(total) * to_units);

    // Partial sums of the rounded terms over one period, in units of u, counted towards |total|.
    std::int64_t partial = 0, lowest = 0, highest = 0;
    for (std::int64_t q = 0; q < period; ++q) {
        const double scaled = values[q] * to_units;       // exact: a power of two, no overflow at this size
        if (!(std::fabs(scaled) < term_limit)) return 0;  // also refuses NaN and infinities
        const double rounded = (scaled + round_shift) - round_shift;
        if (std::fabs(scaled - rounded) == 0.5) return 0;
        partial += sign * static_cast<std::int64_t>(rounded);
        if (partial <= -grid_high || partial >= grid_high) return 0;  // left the binade already
        lowest = std::min(lowest, partial);
        highest = std::max(highest, partial);
    }
    if (start + lowest <= grid_low || start + highest >= grid_high) return 0;

    // Period k starts from start + k * step; its partial sums must keep the margin for every k < m.
    const std::int64_t step = partial;
    std::int64_t periods = periods_left;
    if (step > 0)
        periods = std::min(periods, (grid_high - 1 - start - highest) / step + 1);
    else if (step < 0)
        periods = std::min(periods, (start + lowest - grid_low - 1) / -step + 1);
    total = static_cast<double>(sign) * (static_cast<double>(start + periods * step) * from_units);
    return periods;
}

void add_period_plainly(double &total, const double *values, std::int64_t count) {
    for (std::int64_t q = 0; q < count; ++q) total += values[q];
}

}  // namespace

double repeated_sum(const double *values, std::int64_t period, std::int64_t count) {
    if (period <= 0 || count <= 0) return 0.0;
    const std::int64_t periods = count / period;
    double total = 0.0;
    std::int64_t done = 0, wait = 0, next_wait = 1;
    while (done < periods) {
        // An attempt costs about a period of work; after each failure, wait longer before the next,
        // so a sum that keeps changing binade costs little more than the plain loop.
        if (wait == 0 && periods - done >= 2) {
            const std::int64_t added = add_periods_in_closed_form(total, values, period, periods - done);
            if (added > 0) {
                done += added;
                next_wait = 1;
                continue;
            }
            wait = next_wait;
            next_wait = std::min(2 * next_wait, longest_wait);
        }
        add_period_plainly(total, values, period);
        ++done;
        if (wait > 0) --wait;
    }
    add_period_plainly(total, values, count - periods * period);
    return total;
}

}  // namespace ostrel
