// Structured exceptions. Not filtered yet on Windows: run_guarded runs its body without a
// region, so a fault in it reaches the system's handling (ending the process), never the
// region's filter. Filtering through a vectored exception handler comes with the Windows
// support of the execution monitor's traps.
#include <windows.h>

#include <cerrno>

#include "platform/detail/test_seam.hpp"
#include "platform/platform.hpp"

namespace veltra::platform {

guarded_result run_guarded(void (*body)(void*), void* body_context, exception_filter, void*) {
    detail::injected_failure failure;
    if (detail::injected(operation::run_guarded, failure)) {
        errno = static_cast<int>(failure.error);
        return guarded_result::failed;
    }
    body(body_context);
    return guarded_result::returned;
}

int unhandled_exception_filter(const exception_record&) noexcept {
    return ::IsDebuggerPresent() ? exception_continue_search : exception_execute_handler;
}

}  // namespace veltra::platform
