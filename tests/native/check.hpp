// A minimal test harness for the pure C++ kernels (no dependency to install): cases register
// themselves, CHECK records a failure with its place and carries on.
#pragma once

#include <cmath>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace kernel_tests {

struct Case {
    const char *name;
    std::function<void()> body;
};

inline std::vector<Case> &registry() {
    static std::vector<Case> cases;
    return cases;
}

inline int &failures() {
    static int count = 0;
    return count;
}

struct Registrar {
    Registrar(const char *name, std::function<void()> body) { registry().push_back({name, std::move(body)}); }
};

inline void fail(const char *file, int line, const std::string &what) {
    ++failures();
    std::cerr << file << ":" << line << ": " << what << "\n";
}

}  // namespace kernel_tests

#define KERNEL_TEST_CAT2(a, b) a##b
#define KERNEL_TEST_CAT(a, b) KERNEL_TEST_CAT2(a, b)
#define KERNEL_TEST(name)                                                          \
    static void name();                                                            \
    static kernel_tests::Registrar KERNEL_TEST_CAT(registrar_, name)(#name, name); \
    static void name()

#define CHECK(condition)                                                                          \
    do {                                                                                          \
        if (!(condition)) kernel_tests::fail(__FILE__, __LINE__, "CHECK(" #condition ") failed"); \
    } while (0)
