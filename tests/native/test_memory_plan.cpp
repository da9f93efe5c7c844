// The up-front memory plan: overflowing sizes and working sets beyond what the system can give
// are refused, ordinary ones are not.
#include <cstdint>
#include <new>
#include <vector>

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

KERNEL_TEST(prefaulting_keeps_every_byte_in_and_around_the_block) {
    // A block that starts and ends mid-page inside a larger one, already holding data: mapping its
    // pages in must leave its contents and its neighbours' alone.
    const std::int64_t total = std::int64_t{6} << 20;
    std::vector<unsigned char> memory(static_cast<std::size_t>(total));
    for (std::int64_t i = 0; i < total; ++i) memory[i] = static_cast<unsigned char>(i * 131 + 7);
    ostrel::prefault_for_writing(memory.data() + 1001, total - 5003);
    ostrel::prefault_for_writing(memory.data() + 3, 100);  // too small to bother with
    bool intact = true;
    for (std::int64_t i = 0; i < total; ++i) intact = intact && memory[i] == static_cast<unsigned char>(i * 131 + 7);
    CHECK(intact);
}
