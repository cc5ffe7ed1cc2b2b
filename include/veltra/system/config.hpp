// Export macro of the error-reporting library.
#ifndef VELTRA_SYSTEM_CONFIG_HPP
#define VELTRA_SYSTEM_CONFIG_HPP

#include "veltra/config.hpp"

#define VELTRA_SYSTEM_API VELTRA_SYMBOL_EXPORT

#endif  // VELTRA_SYSTEM_CONFIG_HPP
