// Sizes that follow from the caller's arguments are computed here with overflow checks. A size
// that overflows, or a working set larger than the machine's memory, raises std::bad_alloc
// (MemoryError in Python) before any page is touched: under overcommit a huge allocation can
// succeed and the process is killed only later, while the pages are being filled.
#pragma once

#include <cstdint>
#include <new>

namespace ostrel {

inline std::int64_t checked_add(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    if (a < 0 || b < 0 || __builtin_add_overflow(a, b, &out)) throw std::bad_alloc();
    return out;
}

inline std::int64_t checked_mul(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &out)) throw std::bad_alloc();
    return out;
}

// Total physical memory of the machine, in bytes (0 when it cannot be read).
std::int64_t physical_memory_bytes();

// Raises std::bad_alloc when a call plans to hold more than the machine can.
void require_working_set(std::int64_t bytes);

}  // namespace ostrel
