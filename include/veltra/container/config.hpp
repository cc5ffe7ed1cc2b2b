// Export macro of the container library.
#ifndef VELTRA_CONTAINER_CONFIG_HPP
#define VELTRA_CONTAINER_CONFIG_HPP

#include "veltra/config.hpp"

#if defined(veltra_container_EXPORTS)
#define VELTRA_CONTAINER_API VELTRA_SYMBOL_EXPORT
#else
#define VELTRA_CONTAINER_API VELTRA_SYMBOL_IMPORT
#endif

#endif  // VELTRA_CONTAINER_CONFIG_HPP
