// One registration function per kernel family; module.cpp calls them in the module's order.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace ostrel::binding {

// Adds `name` to the module as a new function object. Whatever the module already holds under
// that name is removed first: the binding library would otherwise refuse a plain value there, and
// chain a function of ours as an overload instead of replacing it (as when the module body runs
// again on a module object that already went through it).
template <typename Function, typename... Extra>
void define_function(pybind11::module_ &module, const char *name, Function &&function, const Extra &...extra) {
    if (pybind11::hasattr(module, name)) pybind11::delattr(module, name);
    module.def(name, std::forward<Function>(function), extra...);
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
