// One registration function per kernel family; module.cpp calls them in the module's order.
#pragma once

#include <pybind11/pybind11.h>

namespace ostrel::binding {

void register_ssa_decompose(pybind11::module_ &module);
void register_std_decompose(pybind11::module_ &module);
void register_ma_baseline_decompose(pybind11::module_ &module);
void register_vmd_decompose(pybind11::module_ &module);
void register_gabor_stft_rfft(pybind11::module_ &module);
void register_gabor_istft_rfft(pybind11::module_ &module);
void register_gabor_cluster_decompose(pybind11::module_ &module);
void register_mssa_decompose(pybind11::module_ &module);

}  // namespace ostrel::binding
