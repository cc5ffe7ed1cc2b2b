// Export macro of the container library.
#ifndef VELTRA_CONTAINER_CONFIG_HPP
#define VELTRA_CONTAINER_CONFIG_HPP

#include "veltra/config.hpp"

#define VELTRA_CONTAINER_API VELTRA_SYMBOL_EXPORT

#endif  // VELTRA_CONTAINER_CONFIG_HPP
