// Result arrays of a huge page or more get their memory the way the kernels' own large buffers
// do: on a huge-page boundary with huge pages advised. Fresh multi-megabyte results otherwise
// spend more time in page faults than in the arithmetic that fills them. NumPy lets an extension
// choose the allocator of the arrays it creates (a memory handler, set per context); each array
// keeps the handler that allocated it and releases its memory through it, so these arrays own
// their data like any other. The handler is installed only while result arrays are created.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

namespace ostrel::binding {

// Looks NumPy's C API up and prepares the handler; called once, at import.
void import_numpy_c_api();

// While alive, and only when `bytes` reaches a huge page, NumPy allocates through that handler;
// the caller's handler is put back on every exit.
class LargeResultAllocation {
public:
    explicit LargeResultAllocation(std::int64_t bytes);
    ~LargeResultAllocation();
    LargeResultAllocation(const LargeResultAllocation &) = delete;
    LargeResultAllocation &operator=(const LargeResultAllocation &) = delete;

private:
    PyObject *previous_ = nullptr;  // the handler to restore once ours was installed
};

}  // namespace ostrel::binding
