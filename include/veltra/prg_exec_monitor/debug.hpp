// Debugger services for a monitored program.
#ifndef VELTRA_PRG_EXEC_MONITOR_DEBUG_HPP
#define VELTRA_PRG_EXEC_MONITOR_DEBUG_HPP

#include <string>

#include "veltra/function.hpp"
#include "veltra/prg_exec_monitor/basic_cstring.hpp"
#include "veltra/prg_exec_monitor/config.hpp"

namespace veltra::debug {

// What a debugger starter would be given; this library never builds one.
struct dbg_startup_info {
    long pid;                             // the process to attach to
    bool break_or_continue;               // stop once attached
    unit_test::const_string binary_path;  // the program's file
};

// True when a debugger is attached to the process; false also when that cannot be told.
VELTRA_PRG_EXEC_MONITOR_API bool under_debugger();

// Stops in the debugger when one is attached; otherwise offers the breakpoint to the system,
// which lets the program go on.
VELTRA_PRG_EXEC_MONITOR_API void debugger_break();

// Starts the system's configured debugger for this process and waits until it reports itself
// ready; then stops in it when `break_or_continue` is true. The command is the registry value
// "Debugger" of the key "Software\Microsoft\Windows NT\CurrentVersion\AeDebug" of the local
// machine (on Linux the platform layer keeps it in the file
// $VELTRA_PLATFORM_REGISTRY/HKEY_LOCAL_MACHINE/Software/Microsoft/Windows NT/CurrentVersion/
// AeDebug/Debugger, default root /etc/veltra/registry): a template of at most 199 characters
// whose first integer placeholder (%ld, %d, %u, ...) receives the process id and whose second
// receives the number of an inherited event descriptor, which the debugger signals by writing
// an 8-byte count to it once it is attached; a third, %p (the address of the just-in-time
// debugging information, in Visual Studio's debugger's template), receives 0. The program is
// started without a shell. False
// when a debugger is attached already, the template has any other conversion or does not fit
// 200 bytes once filled, the program cannot be started, it ends without signalling, or it has
// not signalled within 60 seconds. Never throws; may run on a faulting thread inside the
// monitor's filter.
VELTRA_PRG_EXEC_MONITOR_API bool attach_debugger(bool break_or_continue = true);

// No debugger switching in this library: returns the empty string and ignores both arguments.
VELTRA_PRG_EXEC_MONITOR_API std::string set_debugger(
    unit_test::const_string debugger_id,
    function<void(dbg_startup_info const&)> starter = function<void(dbg_startup_info const&)>());

// Do nothing in this library.
VELTRA_PRG_EXEC_MONITOR_API void detect_memory_leaks(
    bool on, unit_test::const_string report_file = unit_test::const_string());
VELTRA_PRG_EXEC_MONITOR_API void break_memory_alloc(long allocation_number);

}  // namespace veltra::debug

#endif  // VELTRA_PRG_EXEC_MONITOR_DEBUG_HPP
