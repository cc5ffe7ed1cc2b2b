// Export macro of the random-device library.
#ifndef VELTRA_RANDOM_CONFIG_HPP
#define VELTRA_RANDOM_CONFIG_HPP

#include "veltra/config.hpp"

#if defined(veltra_random_EXPORTS)
#define VELTRA_RANDOM_API VELTRA_SYMBOL_EXPORT
#else
#define VELTRA_RANDOM_API VELTRA_SYMBOL_IMPORT
#endif

#endif  // VELTRA_RANDOM_CONFIG_HPP
