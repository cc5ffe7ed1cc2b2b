// Debugger and modules by name (IsDebuggerPresent, DebugBreak, GetModuleHandleA, LoadLibraryA,
// GetProcAddress). The modules are the system's ("kernel32", "advapi32", ...); module names are
// compared without regard to case, function names exactly.
#ifndef VELTRA_PLATFORM_DEBUGGER_HPP
#define VELTRA_PLATFORM_DEBUGGER_HPP

#include <cstdint>

#include "platform/api.hpp"

namespace veltra::platform {

using module_handle = void*;
// A generic function pointer; cast to the function's own type before calling it.
using proc_address = void (*)();

// The system's BOOL: an int on Windows (bool on Linux, see linux/debugger.cpp).
#if defined(_WIN32)
using system_bool = int;
#else
using system_bool = bool;
#endif
using is_debugger_present_function = system_bool(VELTRA_PLATFORM_WINAPI*)() noexcept;

// is_debugger_present: true when a debugger is attached to the process. Signal-safe.
VELTRA_PLATFORM_API bool is_debugger_present() noexcept;

// debug_break: raises a breakpoint exception (int3) in the calling thread. Signal-safe.
VELTRA_PLATFORM_API void debug_break() noexcept;

// get_module_handle: the handle of the loaded module `name`; null with error_mod_not_found when
// it is unknown or not loaded.
VELTRA_PLATFORM_API module_handle get_module_handle(const char* name) noexcept;
// load_library: loads the module `name` (never unloaded) and returns its handle; null with
// error_mod_not_found when it is unknown.
VELTRA_PLATFORM_API module_handle load_library(const char* name) noexcept;
// get_proc_address: the function `name` exported by `module`; null with error_proc_not_found
// when the module does not export it, error_invalid_handle when `module` is not a handle.
VELTRA_PLATFORM_API proc_address get_proc_address(module_handle module, const char* name) noexcept;

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_DEBUGGER_HPP
