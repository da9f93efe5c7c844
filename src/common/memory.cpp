#include "common/memory.hpp"

#include <unistd.h>

namespace ostrel {

std::int64_t physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    std::int64_t total;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(pages), static_cast<std::int64_t>(page_size), &total))
        return INT64_MAX;
    return total;
}

void require_working_set(std::int64_t bytes) {
    const std::int64_t limit = physical_memory_bytes();
    if (bytes < 0 || (limit > 0 && bytes > limit)) throw std::bad_alloc();
}

}  // namespace ostrel
