// Export macro of the random-device library.
#ifndef VELTRA_RANDOM_CONFIG_HPP
#define VELTRA_RANDOM_CONFIG_HPP

#include "veltra/config.hpp"

#define VELTRA_RANDOM_API VELTRA_SYMBOL_EXPORT

#endif  // VELTRA_RANDOM_CONFIG_HPP
