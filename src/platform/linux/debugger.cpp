// The debugger services (IsDebuggerPresent, DebugBreak) and the lookup of functions by module
// and function name (GetModuleHandleA, LoadLibraryA, GetProcAddress) over the layer's own
// stand-ins for the system modules: "kernel32", always loaded, exports "IsDebuggerPresent";
// "advapi32", loaded by load_library, exports "RegOpenKeyA", "RegQueryValueExA" and
// "RegCloseKey" (the layer's registry, registry.cpp). A debugger is a tracer: the TracerPid of
// /proc/self/status. The stand-in IsDebuggerPresent returns bool, not the system's int.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/debugger.hpp"
#include "platform/detail/test_seam.hpp"
#include "platform/errors.hpp"
#include "platform/registry.hpp"

namespace veltra::platform {
namespace {

struct exported_function {
    const char* name;
    proc_address address;
};

struct module_entry {
    const char* name;
    const exported_function* functions;
    std::size_t function_count;
    std::atomic<bool>* loaded;
};

const exported_function kernel32_functions[] = {
    {"IsDebuggerPresent", reinterpret_cast<proc_address>(&is_debugger_present)},
};
const exported_function advapi32_functions[] = {
    {"RegOpenKeyA", reinterpret_cast<proc_address>(&reg_open_key)},
    {"RegQueryValueExA", reinterpret_cast<proc_address>(&reg_query_value)},
    {"RegCloseKey", reinterpret_cast<proc_address>(&reg_close_key)},
};

constinit std::atomic<bool> kernel32_loaded{true};
constinit std::atomic<bool> advapi32_loaded{false};

const module_entry modules[] = {
    {"kernel32", kernel32_functions, std::size(kernel32_functions), &kernel32_loaded},
    {"advapi32", advapi32_functions, std::size(advapi32_functions), &advapi32_loaded},
};

const module_entry* find_module(const char* name) noexcept {
    if (name == nullptr)
        return nullptr;
    for (const module_entry& module : modules)
        if (strcasecmp(module.name, name) == 0)
            return &module;
    return nullptr;
}

// The number after `field` in a /proc status text, or 0.
long status_field(const char* text, const char* field) noexcept {
    const char* found = std::strstr(text, field);
    if (found == nullptr)
        return 0;
    long value = 0;
    for (const char* digit = found + std::strlen(field); *digit != '\n' && *digit != '\0'; ++digit)
        if (*digit >= '0' && *digit <= '9')
            value = value * 10 + (*digit - '0');
    return value;
}

}  // namespace

bool is_debugger_present() noexcept {
    const int descriptor = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    // The field is near the top of the file; the first read of this size always holds it.
    char status[2048];
    const ssize_t length = read(descriptor, status, sizeof status - 1);
    close(descriptor);
    if (length <= 0)
        return false;
    status[length] = '\0';
    return status_field(status, "\nTracerPid:") != 0;
}

void debug_break() noexcept {
    __asm__ volatile("int3");
}

module_handle get_module_handle(const char* name) noexcept {
    if (detail::injected_with_last_error(operation::get_module_handle))
        return nullptr;
    const module_entry* module = find_module(name);
    if (module == nullptr || !module->loaded->load(std::memory_order_acquire)) {
        set_last_error(error_mod_not_found);
        return nullptr;
    }
    return const_cast<module_entry*>(module);
}

module_handle load_library(const char* name) noexcept {
    if (detail::injected_with_last_error(operation::load_library))
        return nullptr;
    const module_entry* module = find_module(name);
    if (module == nullptr) {
        set_last_error(error_mod_not_found);
        return nullptr;
    }
    module->loaded->store(true, std::memory_order_release);
    return const_cast<module_entry*>(module);
}

proc_address get_proc_address(module_handle handle, const char* name) noexcept {
    if (detail::injected_with_last_error(operation::get_proc_address))
        return nullptr;
    const module_entry* module = nullptr;
    for (const module_entry& candidate : modules)
        if (handle == &candidate)
            module = &candidate;
    if (module == nullptr) {
        set_last_error(error_invalid_handle);
        return nullptr;
    }
    for (std::size_t i = 0; name != nullptr && i < module->function_count; ++i)
        if (std::strcmp(module->functions[i].name, name) == 0)
            return module->functions[i].address;
    set_last_error(error_proc_not_found);
    return nullptr;
}

}  // namespace veltra::platform
