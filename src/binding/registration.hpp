// One registration function per module function; module.cpp calls them in the module's order.
//
// Every entry point has one shape:
// 1. The binding converts the arguments (the conversion classes of the signature, then the
//    readers of its object arguments) and takes the input under the one rule for the caller's
//    buffer (conversions.hpp: kernel_series, copied_elements), so the kernel reads a snapshot
//    whenever Python code can run during the call.
// 2. The kernel validates in its order of checks (reading a deferred optional argument at its
//    place in that order), plans its own bytes, adds what the entry point holds (holdings.hpp) in
//    its one memory check, allocates its buffers (common/buffer.hpp) and the results it is handed
//    an allocator for, and computes.
// 3. The binding builds the result. define_function hands the memory freed while unwinding back
//    to the system when a call ends by an exception (memory_return.hpp).
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

#include "binding/memory_return.hpp"

namespace ostrel::binding {

// The entry point `entry`, run so that a call it leaves by an exception gives the memory it freed
// back to the system.
template <typename Result, typename... Args>
auto returning_memory_on_error(Result (*entry)(Args...)) {
    return [entry](Args... args) -> Result {
        const ReturnMemoryOnError return_memory;
        return entry(std::forward<Args>(args)...);
    };
}

// Adds the entry point `entry` to the module under `name` as a new function object. Whatever the
// module already holds under that name is removed first: the binding library would otherwise
// refuse a plain value there, and chain a function of ours as an overload instead of replacing it
// (as when the module body runs again on a module object that already went through it).
template <typename Result, typename... Args, typename... Extra>
void define_function(pybind11::module_ &module, const char *name, Result (*entry)(Args...), const Extra &...extra) {
    if (pybind11::hasattr(module, name)) pybind11::delattr(module, name);
    module.def(name, returning_memory_on_error(entry), extra...);
}

void register_ssa_decompose(pybind11::module_ &module);
void register_std_decompose(pybind11::module_ &module);
void register_ma_baseline_decompose(pybind11::module_ &module);
void register_vmd_decompose(pybind11::module_ &module);
void register_gabor_stft_rfft(pybind11::module_ &module);
void register_gabor_istft_rfft(pybind11::module_ &module);
void register_gabor_cluster_decompose(pybind11::module_ &module);
void register_mssa_decompose(pybind11::module_ &module);

}  // namespace ostrel::binding
