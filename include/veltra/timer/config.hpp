// Export macro of the CPU-timer library.
#ifndef VELTRA_TIMER_CONFIG_HPP
#define VELTRA_TIMER_CONFIG_HPP

#include "veltra/config.hpp"

#define VELTRA_TIMER_API VELTRA_SYMBOL_EXPORT

#endif  // VELTRA_TIMER_CONFIG_HPP
