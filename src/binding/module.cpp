// The module's table of contents: the docstring, then the functions in their public order.
#include <pybind11/pybind11.h>

#include "binding/registration.hpp"
#include "binding/result_memory.hpp"

namespace py = pybind11;

// The not_supported tag makes an import from a subinterpreter fail instead of sharing this
// module's state between interpreters.
PYBIND11_MODULE(_ostrel_native, module, py::multiple_interpreters::not_supported()) {
    module.doc() = "Native C++ kernels for Ostrel.";
    // Runs ahead of the registrations, so an exception here ends the import before a single
    // function has been defined.
    ostrel::binding::import_numpy();
    ostrel::binding::register_ssa_decompose(module);
    ostrel::binding::register_std_decompose(module);
    ostrel::binding::register_ma_baseline_decompose(module);
    ostrel::binding::register_mssa_decompose(module);
    ostrel::binding::register_vmd_decompose(module);
    ostrel::binding::register_gabor_stft_rfft(module);
    ostrel::binding::register_gabor_istft_rfft(module);
    ostrel::binding::register_gabor_cluster_decompose(module);
}
