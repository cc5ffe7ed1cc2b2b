// Export macro of the stack-trace libraries (both backends export the same functions).
#ifndef VELTRA_STACKTRACE_CONFIG_HPP
#define VELTRA_STACKTRACE_CONFIG_HPP

#include "veltra/config.hpp"

#if defined(veltra_stacktrace_basic_EXPORTS) || defined(veltra_stacktrace_noop_EXPORTS)
#define VELTRA_STACKTRACE_API VELTRA_SYMBOL_EXPORT
#else
#define VELTRA_STACKTRACE_API VELTRA_SYMBOL_IMPORT
#endif

#endif  // VELTRA_STACKTRACE_CONFIG_HPP
