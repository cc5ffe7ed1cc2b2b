// Export macro of the error-reporting library.
#ifndef VELTRA_SYSTEM_CONFIG_HPP
#define VELTRA_SYSTEM_CONFIG_HPP

#include "veltra/config.hpp"

#if defined(veltra_system_EXPORTS)
#define VELTRA_SYSTEM_API VELTRA_SYMBOL_EXPORT
#else
#define VELTRA_SYSTEM_API VELTRA_SYMBOL_IMPORT
#endif

#endif  // VELTRA_SYSTEM_CONFIG_HPP
