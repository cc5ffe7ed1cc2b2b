// Registry, read-only: the system's own (ADVAPI32). Errors are returned, not stored.
#include <windows.h>

#include "platform/detail/injected_results.hpp"
#include "platform/platform.hpp"

namespace veltra::platform {
namespace {

// Changes only the type: the key's value reaches the system as the caller gave it, unchecked.
HKEY key_of(hkey key) noexcept {
    return reinterpret_cast<HKEY>(key);
}

}  // namespace

// The result is the system's own error code, 0 for success. A key opened here stays open until it
// is passed to reg_close_key.
std::int32_t reg_open_key(hkey key, const char* sub_key, hkey* result) noexcept {
    std::int32_t injected_error = 0;
    if (detail::injected_registry_error(operation::reg_open_key, injected_error))
        return injected_error;
    return ::RegOpenKeyA(key_of(key), sub_key, reinterpret_cast<HKEY*>(result));
}

// data_length goes in as the buffer's size and comes back as the value's: a 20-byte value offered
// 16 bytes gives ERROR_MORE_DATA and a length of 20.
std::int32_t reg_query_value(hkey key, const char* value_name, std::uint32_t* reserved,
                             std::uint32_t* type, unsigned char* data,
                             std::uint32_t* data_length) noexcept {
    std::int32_t injected_error = 0;
    if (detail::injected_registry_error(operation::reg_query_value, injected_error))
        return injected_error;
    return ::RegQueryValueExA(key_of(key), value_name, reinterpret_cast<DWORD*>(reserved),
                              reinterpret_cast<DWORD*>(type), data,
                              reinterpret_cast<DWORD*>(data_length));
}

std::int32_t reg_close_key(hkey key) noexcept {
    std::int32_t injected_error = 0;
    // An injected error returns before the system's close, so the key is still open.
    if (detail::injected_registry_error(operation::reg_close_key, injected_error))
        return injected_error;
    return ::RegCloseKey(key_of(key));
}

}  // namespace veltra::platform
