// The up-front memory plan: overflowing sizes and working sets beyond what the system can give
// are refused, ordinary ones are not.
#include <cstdint>
#include <new>

#include "check.hpp"
#include "common/memory.hpp"

namespace {

bool refused(std::int64_t bytes) {
    try {
        ostrel::require_working_set(bytes);
        return false;
    } catch (const std::bad_alloc &) {
        return true;
    }
}

bool overflows(std::int64_t a, std::int64_t b) {
    try {
        ostrel::checked_mul(a, b);
        return false;
    } catch (const std::bad_alloc &) {
        return true;
    }
}

}  // namespace

KERNEL_TEST(working_set_limits_follow_the_system) {
    const std::int64_t obtainable = ostrel::obtainable_memory_bytes();
    CHECK(obtainable > 0);
    CHECK(!refused(0));
    CHECK(!refused(ostrel::unchecked_working_set_bytes));
    CHECK(!refused(std::int64_t{64} << 20));  // any machine that runs the tests has this much
    CHECK(refused(-1));
    CHECK(refused(INT64_MAX));
    if (obtainable < INT64_MAX / 2) CHECK(refused(2 * obtainable));
}

KERNEL_TEST(size_arithmetic_refuses_overflow_and_negative_sizes) {
    CHECK(!overflows(std::int64_t{1} << 31, std::int64_t{1} << 31));
    CHECK(overflows(std::int64_t{1} << 32, std::int64_t{1} << 31));
    CHECK(overflows(-1, 8));
    CHECK(ostrel::checked_add(INT64_MAX - 1, 1) == INT64_MAX);
}
