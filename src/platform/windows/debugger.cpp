// Debugger and modules by name: the system's own.
#include <windows.h>

#include "platform/detail/test_seam.hpp"
#include "platform/platform.hpp"

namespace veltra::platform {

// Forwards debugger requests and module lookups by name to the system; the three lookups ask the
// test seam first and return null without a system call when a failure is injected.
bool is_debugger_present() noexcept {
    return ::IsDebuggerPresent() != 0;
}

void debug_break() noexcept {
    ::DebugBreak();
}

module_handle get_module_handle(const char* name) noexcept {
    if (detail::injected_with_last_error(operation::get_module_handle))
        return nullptr;
    // Adds no reference to the module, unlike load_library, so the handle lasts only while
    // something else keeps it loaded.
    return ::GetModuleHandleA(name);
}

module_handle load_library(const char* name) noexcept {
    if (detail::injected_with_last_error(operation::load_library))
        return nullptr;
    return ::LoadLibraryA(name);
}

proc_address get_proc_address(module_handle module, const char* name) noexcept {
    if (detail::injected_with_last_error(operation::get_proc_address))
        return nullptr;
    return reinterpret_cast<proc_address>(
        reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name)));
}

}  // namespace veltra::platform
