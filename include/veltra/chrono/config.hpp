// Export macro of the clocks library.
#ifndef VELTRA_CHRONO_CONFIG_HPP
#define VELTRA_CHRONO_CONFIG_HPP

#include "veltra/config.hpp"

#if defined(veltra_chrono_EXPORTS)
#define VELTRA_CHRONO_API VELTRA_SYMBOL_EXPORT
#else
#define VELTRA_CHRONO_API VELTRA_SYMBOL_IMPORT
#endif

#endif  // VELTRA_CHRONO_CONFIG_HPP
