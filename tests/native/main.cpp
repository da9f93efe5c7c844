/*
 * Runs the registered cases in turn and turns the shared failure count into the exit status.
 */
#include "check.hpp"

int main() {
    int ran = 0;
    for (const auto &c : kernel_tests::registry()) {
        const int before = kernel_tests::failures();
        c.body();
        ++ran;
        std::cout << (kernel_tests::failures() == before ? "ok   " : "FAIL ") << c.name << "\n";
    }
    std::cout << ran << " kernel checks, " << kernel_tests::failures() << " failures\n";
    // An empty registry also exits with 1, so running nothing never passes.
    return kernel_tests::failures() == 0 && ran > 0 ? 0 : 1;
}
