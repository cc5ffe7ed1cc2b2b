// Registry, read-only: the system's own (ADVAPI32). Errors are returned, not stored.
#include <windows.h>

#include "platform/detail/test_seam.hpp"
#include "platform/platform.hpp"

namespace veltra::platform {
namespace {

HKEY key_of(hkey key) noexcept {
    return reinterpret_cast<HKEY>(key);
}

}  // namespace

std::int32_t reg_open_key(hkey key, const char* sub_key, hkey* result) noexcept {
    detail::injected_failure failure;
    if (detail::injected(operation::reg_open_key, failure))
        return static_cast<std::int32_t>(failure.error);
    return ::RegOpenKeyA(key_of(key), sub_key, reinterpret_cast<HKEY*>(result));
}

std::int32_t reg_query_value(hkey key, const char* value_name, std::uint32_t* reserved,
                             std::uint32_t* type, unsigned char* data,
                             std::uint32_t* data_length) noexcept {
    detail::injected_failure failure;
    if (detail::injected(operation::reg_query_value, failure))
        return static_cast<std::int32_t>(failure.error);
    return ::RegQueryValueExA(key_of(key), value_name, reinterpret_cast<DWORD*>(reserved),
                              reinterpret_cast<DWORD*>(type), data,
                              reinterpret_cast<DWORD*>(data_length));
}

std::int32_t reg_close_key(hkey key) noexcept {
    detail::injected_failure failure;
    if (detail::injected(operation::reg_close_key, failure))
        return static_cast<std::int32_t>(failure.error);
    return ::RegCloseKey(key_of(key));
}

}  // namespace veltra::platform
