// The C run-time's invalid-parameter handler (_set_invalid_parameter_handler). The run-time
// functions of the layer that validate their parameters (controlfp_s) call the handler with
// null texts, line 0 and reserved 0 when a parameter is invalid; when it returns, the function
// fails with EINVAL. The handler may throw: the exception passes through the function, which is
// therefore not noexcept. With no handler set, an invalid parameter ends the process at once
// (abort), as the original run-time does.
#ifndef VELTRA_PLATFORM_INVALID_PARAMETER_HPP
#define VELTRA_PLATFORM_INVALID_PARAMETER_HPP

#include <cstdint>

#include "platform/api.hpp"

namespace veltra::platform {

using invalid_parameter_handler = void (*)(const wchar_t* expression, const wchar_t* function,
                                           const wchar_t* file, unsigned line,
                                           std::uintptr_t reserved);

// Installs `handler` (null: none) process-wide and returns the previous one.
VELTRA_PLATFORM_API invalid_parameter_handler
set_invalid_parameter_handler(invalid_parameter_handler handler) noexcept;

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_INVALID_PARAMETER_HPP
