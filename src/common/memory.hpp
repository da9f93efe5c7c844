// Sizes that follow from the caller's arguments are computed here with overflow checks. A size
// that overflows, or a working set larger than the machine can hold, raises std::bad_alloc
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

// What this process can still obtain without the kernel's OOM killer stepping in: the
// available memory plus free swap (the physical memory when that cannot be read), further
// bounded by the memory limit of the process's control group when it has one.
std::int64_t obtainable_memory_bytes();

// Working sets up to this size are accepted without consulting the system: reading the
// figures costs tens of microseconds, negligible only next to the work a large call does.
inline constexpr std::int64_t unchecked_working_set_bytes = std::int64_t{16} << 20;

// Raises std::bad_alloc when a call plans to hold more than the machine can give it now.
void require_working_set(std::int64_t bytes);

// What a kernel's caller holds beside the kernel's own buffers while the kernel runs: its copy of
// the input and the result arrays it fills or builds. Some of these grow with a count that only
// the kernel learns (the frames of a spectrum, the components of a decomposition): the caller
// states its bytes per such part, and the kernel's plan says how many parts there are.
struct CallerHoldings {
    std::int64_t bytes = 0;
    std::int64_t bytes_per_part = 0;
};

// A kernel's plan of its working set: the bytes it allocates itself (with what the services it
// calls hold on its behalf), and the number of parts its caller holds bytes_per_part for. Each side
// counts only the bytes it owns.
struct KernelPlan {
    std::int64_t bytes = 0;
    std::int64_t caller_parts = 0;
};

// All that a call holds at its peak: the kernel's plan and its caller's holdings.
inline std::int64_t planned_total(const KernelPlan &plan, const CallerHoldings &caller) {
    return checked_add(plan.bytes, checked_add(caller.bytes, checked_mul(caller.bytes_per_part, plan.caller_parts)));
}

// The one memory check of a kernel entry, made after its validation and before it allocates.
inline void require_working_set(const KernelPlan &plan, const CallerHoldings &caller) {
    require_working_set(planned_total(plan, caller));
}

// Maps in, ready for writing, the pages of a fresh block about to be written in full. One call
// replaces the page fault that each 4 KiB (or 2 MiB) page would otherwise take on its first write;
// blocks below a few hundred pages gain nothing. A request the system does not support is
// ignored: the pages are then mapped on first write, as usual.
void prefault_for_writing(void *block, std::int64_t bytes);

}  // namespace ostrel
