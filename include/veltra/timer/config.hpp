// Export macro of the CPU-timer library.
#ifndef VELTRA_TIMER_CONFIG_HPP
#define VELTRA_TIMER_CONFIG_HPP

#include "veltra/config.hpp"

#if defined(veltra_timer_EXPORTS)
#define VELTRA_TIMER_API VELTRA_SYMBOL_EXPORT
#else
#define VELTRA_TIMER_API VELTRA_SYMBOL_IMPORT
#endif

#endif  // VELTRA_TIMER_CONFIG_HPP
