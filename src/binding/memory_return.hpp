// Giving the memory of a call that ended by an exception back to the system.
#pragma once

#include <exception>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ostrel::binding {

// A call interrupted by Ctrl-C (or ended by any exception) has freed its buffers while unwinding,
// but the C allocator keeps freed blocks of a few MiB for reuse: once one such block has been
// freed, later ones of that size come from its heap, not from fresh mappings, and a block freed
// below a live one cannot be handed back. A session that stops a large call would keep tens of
// MiB it no longer uses. Held around every entry point (registration.hpp), and destroyed after
// everything the entry point held, this returns them when the entry point is left by an exception; a call that returns
// keeps the allocator's own policy, under which the freed blocks serve the next call.
class ReturnMemoryOnError {
public:
    ReturnMemoryOnError() : exceptions_(std::uncaught_exceptions()) {}
    ReturnMemoryOnError(const ReturnMemoryOnError &) = delete;
    ReturnMemoryOnError &operator=(const ReturnMemoryOnError &) = delete;
    ~ReturnMemoryOnError() {
#if defined(__GLIBC__)
        if (std::uncaught_exceptions() > exceptions_) malloc_trim(0);
#endif
    }

private:
    int exceptions_;
};

}  // namespace ostrel::binding
