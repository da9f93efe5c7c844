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

// Looks NumPy's C API up, once, at import, for both of the module's users of it: the binding
// library's array conversions, which would otherwise do it on the first call that converts an
// array, letting go of the interpreter lock while it does (harmless during an import, but in a
// call another thread could then change the caller's arrays), and the handler above, which it
// prepares.
void import_numpy();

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
