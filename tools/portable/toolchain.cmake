# The portable build: a module that runs on any x86-64 Linux with glibc 2.28 or newer. zig's clang
# (the ziglang package on PyPI, requirements/wheel.txt) compiles against glibc 2.28's headers and
# symbol versions and links its own C++ runtime (libc++, libc++abi, libunwind) statically, so the
# module needs nothing from the system but glibc. Used by tools/wheel.sh; any CMake build of this
# project can take it with -DCMAKE_TOOLCHAIN_FILE.
#
# zig's compiler runtime is left out (-rtlib=none), for two reasons:
#  - its processor-feature table is a stub that reports no feature, so every run-time SIMD check
#    would answer no and the fast paths would never run;
#  - it carries its own exp, log, sin, cos, fma, round and more as weak definitions, which take
#    precedence over glibc's the moment the linker pulls that runtime in, changing results.
# The two routines the module needs from a compiler runtime come from our own
# src/portable/runtime_support.cpp instead (OSTREL_RUNTIME_SUPPORT), and every math function is
# bound to glibc's libm.

set(OSTREL_GLIBC_TARGET "x86_64-linux-gnu.2.28" CACHE STRING "zig target: architecture, OS and oldest glibc")

if(NOT OSTREL_ZIG)
  # The zig driver inside the ziglang package of the Python that runs the build.
  set(_ostrel_python "${Python_EXECUTABLE}")
  if(NOT _ostrel_python)
    find_program(_ostrel_python NAMES python3 python REQUIRED)
  endif()
  execute_process(COMMAND "${_ostrel_python}" -c "import ziglang, pathlib; print(pathlib.Path(ziglang.__file__).with_name('zig'))"
                  OUTPUT_VARIABLE _ostrel_zig OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _ostrel_found)
  if(NOT _ostrel_found EQUAL 0 OR NOT EXISTS "${_ostrel_zig}")
    message(FATAL_ERROR "The portable build needs zig: install requirements/wheel.txt or pass -DOSTREL_ZIG=/path/to/zig")
  endif()
  set(OSTREL_ZIG "${_ostrel_zig}" CACHE FILEPATH "zig driver of the portable build")
endif()
# CMake's own test projects read this file again: they must find the same driver and target.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OSTREL_ZIG OSTREL_GLIBC_TARGET)

set(CMAKE_CXX_COMPILER "${OSTREL_ZIG}" c++ -target ${OSTREL_GLIBC_TARGET})
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-rtlib=none")
endforeach()
# The module links without link-time optimisation. Saying so spares pybind11's probe for it, for
# which zig would compile a second copy of its C++ runtime (as bitcode), minutes of a first build.
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION OFF)
set(OSTREL_RUNTIME_SUPPORT ON CACHE BOOL "Link our own compiler-runtime routines (the toolchain's are left out)" FORCE)
