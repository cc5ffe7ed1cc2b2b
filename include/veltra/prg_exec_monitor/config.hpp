// Export macro of the execution-monitor library.
#ifndef VELTRA_PRG_EXEC_MONITOR_CONFIG_HPP
#define VELTRA_PRG_EXEC_MONITOR_CONFIG_HPP

#include "veltra/config.hpp"

#define VELTRA_PRG_EXEC_MONITOR_API VELTRA_SYMBOL_EXPORT

#endif  // VELTRA_PRG_EXEC_MONITOR_CONFIG_HPP
