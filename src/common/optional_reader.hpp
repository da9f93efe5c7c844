// Optional (None-or-number) arguments that a kernel reads itself, when its order of checks reaches
// them: absent for None, and the caller's conversion otherwise, which may run the caller's code
// and throw for an unconvertible value. Read any earlier, such a value would be reported before
// errors the kernel must report first, or on paths that never use it.
#pragma once

#include <functional>
#include <optional>

namespace ostrel {

template <class T>
using OptionalReader = std::function<std::optional<T>()>;

}  // namespace ostrel
