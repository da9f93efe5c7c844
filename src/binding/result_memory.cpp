// The one translation unit that calls NumPy's C API directly: its function tables are looked up
// here, at import (import_numpy), and nowhere else.
#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#include "binding/result_memory.hpp"

#include <numpy/arrayobject.h>
#include <pybind11/numpy.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/buffer.hpp"

namespace ostrel::binding {
namespace py = pybind11;
namespace {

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

PyDataMem_Handler large_page_handler = {
    "ostrel_large_pages", 1, {nullptr, allocate, allocate_zeroed, reallocate, release}};

// The capsule NumPy expects, made at import and kept for the life of the process, as arrays
// allocated through the handler may outlive any call.
PyObject *large_page_capsule = nullptr;

}  // namespace

void import_numpy() {
    // An empty array created through the binding library's public API makes it look its table up.
    (void)py::array_t<double>(0);
    if (PyArray_ImportNumPyAPI() < 0) throw py::error_already_set();
    if (large_page_capsule) return;  // the module body ran before in this process
    large_page_capsule = PyCapsule_New(&large_page_handler, "mem_handler", nullptr);
    if (!large_page_capsule) throw py::error_already_set();
}

LargeResultAllocation::LargeResultAllocation(std::int64_t bytes) {
    if (bytes < static_cast<std::int64_t>(huge_page_bytes)) return;
    previous_ = PyDataMem_SetHandler(large_page_capsule);
    if (!previous_) throw py::error_already_set();
}

LargeResultAllocation::~LargeResultAllocation() {
    if (!previous_) return;
    // A failed array creation leaves its error pending; it must survive the restore untouched.
    py::error_scope pending;
    PyObject *replaced = PyDataMem_SetHandler(previous_);
    if (replaced)
        Py_DECREF(replaced);
    else
        PyErr_Clear();
    Py_DECREF(previous_);
}

}  // namespace ostrel::binding
