// Work vectors for samples. Large blocks are requested on 2 MiB boundaries with transparent huge
// pages advised: a fresh multi-megabyte buffer otherwise costs one page fault per 4 KiB when it
// is first written, which on virtual machines can take longer than the arithmetic done in it.
// Smaller blocks start on a cache-line boundary, which is also the width of the widest vector
// loads and stores, so every Buffer can be read and written by whole aligned vectors. Every block
// is released with free().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace ostrel {

// Blocks of at least one huge page start on a huge-page boundary, with huge pages advised.
inline constexpr std::size_t huge_page_bytes = std::size_t{1} << 21;
// Every smaller block starts on a boundary of this many bytes.
inline constexpr std::size_t vector_alignment_bytes = 64;

// A block for `bytes` bytes under the rule above, to be released with free(); nullptr when none
// can be had.
inline void *allocate_large_page_block(std::size_t bytes) noexcept {
    if (bytes < huge_page_bytes) {
        // aligned_alloc wants a whole number of alignment units.
        const std::size_t units = bytes ? (bytes + vector_alignment_bytes - 1) / vector_alignment_bytes : 1;
        return std::aligned_alloc(vector_alignment_bytes, units * vector_alignment_bytes);
    }
    if (bytes > SIZE_MAX - huge_page_bytes) return nullptr;
    const std::size_t rounded = (bytes + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
    void *block = std::aligned_alloc(huge_page_bytes, rounded);
    if (block) madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

template <class T>
struct LargePageAllocator {
    using value_type = T;

    LargePageAllocator() noexcept = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U> &) noexcept {}

    T *allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(T)) throw std::bad_alloc();
        void *block = allocate_large_page_block(count * sizeof(T));
        if (!block) throw std::bad_alloc();
        return static_cast<T *>(block);
    }

    void deallocate(T *block, std::size_t) noexcept { std::free(block); }

    template <class U>
    bool operator==(const LargePageAllocator<U> &) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const LargePageAllocator<U> &) const noexcept {
        return false;
    }
};

template <class T>
using Buffer = std::vector<T, LargePageAllocator<T>>;

// A block of `count` values under the same rule, left uninitialised: for a buffer that its first
// pass writes in full, where a Buffer's zero-fill would be one more pass over it.
template <class T>
class UninitialisedBuffer {
public:
    explicit UninitialisedBuffer(std::size_t count) : data_(LargePageAllocator<T>().allocate(count)), count_(count) {}
    ~UninitialisedBuffer() { LargePageAllocator<T>().deallocate(data_, count_); }
    UninitialisedBuffer(const UninitialisedBuffer &) = delete;
    UninitialisedBuffer &operator=(const UninitialisedBuffer &) = delete;

    T *data() const { return data_; }

private:
    T *data_;
    std::size_t count_;
};

// A series or any per-sample vector of float64 values.
using Samples = Buffer<double>;

// A view of contiguous values owned elsewhere (a caller's array, a result array being filled).
template <class T>
struct Span {
    T *data = nullptr;
    std::int64_t size = 0;

    Span() = default;
    Span(T *values, std::int64_t count) : data(values), size(count) {}
    template <class Vector, class = decltype(std::declval<Vector &>().data())>
    Span(Vector &values) : data(values.data()), size(static_cast<std::int64_t>(values.size())) {}
    template <class U>
    Span(const Span<U> &other) : data(other.data), size(other.size) {}

    T &operator[](std::int64_t i) const { return data[i]; }
    T *begin() const { return data; }
    T *end() const { return data + size; }
};

}  // namespace ostrel
