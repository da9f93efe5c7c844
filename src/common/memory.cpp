#include "common/memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace ostrel {
namespace {

// Reads the first integer of a small text file; false when it is missing or holds no number
// ("max" in a cgroup v2 limit means no limit).
bool read_integer_file(const std::string &path, std::int64_t &value) {
    std::FILE *file = std::fopen(path.c_str(), "r");
    if (!file) return false;
    long long parsed = 0;
    const bool ok = std::fscanf(file, "%lld", &parsed) == 1;
    std::fclose(file);
    if (ok) value = parsed;
    return ok;
}

// MemAvailable + SwapFree from /proc/meminfo, in bytes; -1 when unreadable.
std::int64_t available_with_swap() {
    std::FILE *file = std::fopen("/proc/meminfo", "r");
    if (!file) return -1;
    std::int64_t available = -1, swap_free = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        long long kib = 0;
        if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1)
            available = kib * 1024;
        else if (std::sscanf(line, "SwapFree: %lld kB", &kib) == 1)
            swap_free = kib * 1024;
    }
    std::fclose(file);
    return available < 0 ? -1 : available + swap_free;
}

// Room left under the control group's memory limit (v2 memory.max or v1 limit_in_bytes),
// looked up both at the hierarchy root (a namespaced container sees its own group there) and
// at the group path named in /proc/self/cgroup; INT64_MAX when there is no limit.
std::int64_t cgroup_headroom() {
    std::int64_t headroom = INT64_MAX;
    auto consider = [&](const std::string &dir, const char *limit_name, const char *usage_name) {
        std::int64_t limit = 0, usage = 0;
        if (!read_integer_file(dir + limit_name, limit) || limit <= 0) return;
        if (!read_integer_file(dir + usage_name, usage) || usage < 0) usage = 0;
        headroom = std::min(headroom, std::max<std::int64_t>(limit - usage, 0));
    };
    std::string v2_path, v1_path;
    if (std::FILE *file = std::fopen("/proc/self/cgroup", "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, file)) {
            std::string entry(line);
            if (!entry.empty() && entry.back() == '\n') entry.pop_back();
            const auto first = entry.find(':'), second = entry.find(':', first + 1);
            if (first == std::string::npos || second == std::string::npos) continue;
            const std::string controllers = entry.substr(first + 1, second - first - 1);
            const std::string path = entry.substr(second + 1);
            if (controllers.empty())
                v2_path = path;
            else if ((',' + controllers + ',').find(",memory,") != std::string::npos)
                v1_path = path;
        }
        std::fclose(file);
    }
    consider("/sys/fs/cgroup/", "memory.max", "memory.current");
    if (!v2_path.empty() && v2_path != "/") consider("/sys/fs/cgroup" + v2_path + "/", "memory.max", "memory.current");
    consider("/sys/fs/cgroup/memory/", "memory.limit_in_bytes", "memory.usage_in_bytes");
    if (!v1_path.empty() && v1_path != "/")
        consider("/sys/fs/cgroup/memory" + v1_path + "/", "memory.limit_in_bytes", "memory.usage_in_bytes");
    return headroom;
}

}  // namespace

std::int64_t physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    std::int64_t total;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(pages), static_cast<std::int64_t>(page_size), &total))
        return INT64_MAX;
    return total;
}

std::int64_t obtainable_memory_bytes() {
    std::int64_t obtainable = cgroup_headroom();
    std::int64_t system = available_with_swap();
    if (system < 0) system = physical_memory_bytes();
    if (system > 0) obtainable = std::min(obtainable, system);
    return obtainable;
}

void require_working_set(std::int64_t bytes) {
    if (bytes < 0) throw std::bad_alloc();
    if (bytes <= unchecked_working_set_bytes) return;
    if (bytes > obtainable_memory_bytes()) throw std::bad_alloc();
}

void prefault_for_writing(void *block, std::int64_t bytes) {
#if defined(__linux__)
    constexpr std::int64_t worthwhile = std::int64_t{1} << 20;
    constexpr int populate_write = 23;  // MADV_POPULATE_WRITE, Linux 5.14 and later
    if (bytes < worthwhile) return;
    // madvise works on whole pages: only those lying entirely inside the block are touched.
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = (begin + static_cast<std::uintptr_t>(bytes)) / page * page;
    if (last > first) (void)madvise(reinterpret_cast<void *>(first), last - first, populate_write);
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace ostrel
