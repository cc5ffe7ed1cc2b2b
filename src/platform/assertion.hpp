// Assertion report of the debug variants (_wassert): writes one line naming the expression,
// the source path and the line to standard error, then returns so that the caller goes on with
// its failure path. A test can capture reports instead (set_assertion_hook).
#ifndef VELTRA_PLATFORM_ASSERTION_HPP
#define VELTRA_PLATFORM_ASSERTION_HPP

#include "platform/api.hpp"

namespace veltra::platform {

using assertion_hook = void (*)(const char* expression, const char* file, unsigned line);
VELTRA_PLATFORM_API void assertion_report(const char* expression, const char* file,
                                          unsigned line) noexcept;
// Installs a hook that receives reports instead of standard error (null restores); returns
// the previous hook.
VELTRA_PLATFORM_API assertion_hook set_assertion_hook(assertion_hook hook) noexcept;

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_ASSERTION_HPP
