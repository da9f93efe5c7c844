#include "binding/result_memory.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/buffer.hpp"

namespace ostrel::binding {
namespace py = pybind11;
namespace {

// NumPy's memory handler, version 1, laid out as its C API defines it.
struct DataAllocator {
    void *context;
    void *(*allocate)(void *context, std::size_t bytes);
    void *(*allocate_zeroed)(void *context, std::size_t count, std::size_t size);
    void *(*reallocate)(void *context, void *block, std::size_t bytes);
    void (*release)(void *context, void *block, std::size_t bytes);
};

struct DataHandler {
    char name[127];
    std::uint8_t version;
    DataAllocator allocator;
};

void *allocate(void *, std::size_t bytes) { return allocate_large_page_block(bytes); }

void *allocate_zeroed(void *, std::size_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void *block = allocate_large_page_block(count * size);
    if (block) std::memset(block, 0, count * size);
    return block;
}

// Every block, huge-page aligned or not, comes from the C allocator, which can resize and release
// any of them.
void *reallocate(void *, void *block, std::size_t bytes) { return std::realloc(block, bytes ? bytes : 1); }

void release(void *, void *block, std::size_t) { std::free(block); }

DataHandler large_page_handler = {"ostrel_large_pages", 1, {nullptr, allocate, allocate_zeroed, reallocate, release}};

using SetHandler = PyObject *(*)(PyObject *);
constexpr int set_handler_slot = 304;  // PyDataMem_SetHandler in NumPy's C-API table, since 1.22

struct HandlerAccess {
    SetHandler set = nullptr;
    PyObject *ours = nullptr;  // the capsule NumPy expects; kept for the life of the process, as arrays may be
};

// Set up on first use. Every caller holds the interpreter lock, which is what makes the plain
// flag race-free; a once-primitive that waits would have to let go of the lock while waiting, and
// another thread could then rewrite the caller's input while the kernel reads it in place.
// A failed set-up leaves nothing behind and is tried again by the next call.
HandlerAccess handler_state;

const HandlerAccess &handler_access() {
    if (handler_state.ours) return handler_state;
    py::object api = py::module_::import("numpy._core.multiarray").attr("_ARRAY_API");
    void **table = static_cast<void **>(PyCapsule_GetPointer(api.ptr(), nullptr));
    if (!table) throw py::error_already_set();
    PyObject *ours = PyCapsule_New(&large_page_handler, "mem_handler", nullptr);
    if (!ours) throw py::error_already_set();
    handler_state.set = reinterpret_cast<SetHandler>(table[set_handler_slot]);
    handler_state.ours = ours;
    return handler_state;
}

}  // namespace

LargeResultAllocation::LargeResultAllocation(std::int64_t bytes) {
    if (bytes < static_cast<std::int64_t>(huge_page_bytes)) return;
    const HandlerAccess &access = handler_access();
    previous_ = access.set(access.ours);
    if (!previous_) throw py::error_already_set();
}

LargeResultAllocation::~LargeResultAllocation() {
    if (!previous_) return;
    // A failed array creation leaves its error pending; it must survive the restore untouched.
    py::error_scope pending;
    PyObject *replaced = handler_access().set(previous_);
    if (replaced)
        Py_DECREF(replaced);
    else
        PyErr_Clear();
    Py_DECREF(previous_);
}

}  // namespace ostrel::binding
