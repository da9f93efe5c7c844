// Long loops report their progress here so that the caller can stop them (Ctrl-C in Python).
// The check itself may be costly (the binding asks the interpreter for pending signals), so it
// runs only after a fixed amount of work, a few milliseconds' worth, has been reported.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace ostrel {

class Interrupter {
public:
    // Roughly one to a few milliseconds of floating-point work between two checks.
    static constexpr std::int64_t work_between_checks = std::int64_t{1} << 22;

    Interrupter() = default;
    explicit Interrupter(std::function<void()> check) : check_(std::move(check)) {}

    // `work` is in rough units of one multiply-add; the check may throw to end the call.
    void progress(std::int64_t work) {
        budget_ -= work;
        if (budget_ < 0) {
            budget_ = work_between_checks;
            if (check_) check_();
        }
    }

private:
    std::function<void()> check_;
    std::int64_t budget_ = work_between_checks;
};

}  // namespace ostrel
