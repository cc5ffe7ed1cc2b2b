// Export macro of the clocks library.
#ifndef VELTRA_CHRONO_CONFIG_HPP
#define VELTRA_CHRONO_CONFIG_HPP

#include "veltra/config.hpp"

#define VELTRA_CHRONO_API VELTRA_SYMBOL_EXPORT

#endif  // VELTRA_CHRONO_CONFIG_HPP
