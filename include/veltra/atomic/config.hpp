// Export macro of the lock-pool library.
#ifndef VELTRA_ATOMIC_CONFIG_HPP
#define VELTRA_ATOMIC_CONFIG_HPP

#include "veltra/config.hpp"

#if defined(veltra_atomic_EXPORTS)
#define VELTRA_ATOMIC_API VELTRA_SYMBOL_EXPORT
#else
#define VELTRA_ATOMIC_API VELTRA_SYMBOL_IMPORT
#endif

#endif  // VELTRA_ATOMIC_CONFIG_HPP
