// Export macro of the lock-pool library.
#ifndef VELTRA_ATOMIC_CONFIG_HPP
#define VELTRA_ATOMIC_CONFIG_HPP

#include "veltra/config.hpp"

#define VELTRA_ATOMIC_API VELTRA_SYMBOL_EXPORT

#endif  // VELTRA_ATOMIC_CONFIG_HPP
