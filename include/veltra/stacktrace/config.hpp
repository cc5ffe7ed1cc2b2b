// Export macro of the stack-trace libraries (both backends export the same functions).
#ifndef VELTRA_STACKTRACE_CONFIG_HPP
#define VELTRA_STACKTRACE_CONFIG_HPP

#include "veltra/config.hpp"

#define VELTRA_STACKTRACE_API VELTRA_SYMBOL_EXPORT

#endif  // VELTRA_STACKTRACE_CONFIG_HPP
