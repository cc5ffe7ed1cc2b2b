// Export macro of the execution-monitor library.
#ifndef VELTRA_PRG_EXEC_MONITOR_CONFIG_HPP
#define VELTRA_PRG_EXEC_MONITOR_CONFIG_HPP

#include "veltra/config.hpp"

#if defined(veltra_prg_exec_monitor_EXPORTS)
#define VELTRA_PRG_EXEC_MONITOR_API VELTRA_SYMBOL_EXPORT
#else
#define VELTRA_PRG_EXEC_MONITOR_API VELTRA_SYMBOL_IMPORT
#endif

#endif  // VELTRA_PRG_EXEC_MONITOR_CONFIG_HPP
