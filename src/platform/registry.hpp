// Registry (RegOpenKeyA, RegQueryValueExA, RegCloseKey), read-only, in the system's terms: keys
// below a predefined key, text values (reg_sz). Each operation returns 0 or an error number and
// leaves the last error alone. reg_query_value and reg_close_key are signal-safe; reg_open_key
// only below an opened key (see there).
#ifndef VELTRA_PLATFORM_REGISTRY_HPP
#define VELTRA_PLATFORM_REGISTRY_HPP

#include <cstdint>

#include "platform/api.hpp"

namespace veltra::platform {

// A key handle: a predefined hive or an opened key.
using hkey = std::uintptr_t;
// The system's value: the 32-bit number 0x80000002 sign-extended to a word.
inline constexpr hkey hkey_local_machine =
    static_cast<hkey>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000002)));
inline constexpr std::uint32_t reg_sz = 1;

using reg_open_key_function = std::int32_t(VELTRA_PLATFORM_WINAPI*)(hkey key, const char* sub_key,
                                                                    hkey* result) noexcept;
using reg_query_value_function = std::int32_t(VELTRA_PLATFORM_WINAPI*)(
    hkey key, const char* value_name, std::uint32_t* reserved, std::uint32_t* type,
    unsigned char* data, std::uint32_t* data_length) noexcept;
using reg_close_key_function = std::int32_t(VELTRA_PLATFORM_WINAPI*)(hkey key) noexcept;

// reg_open_key: opens `sub_key` of `key` (null or empty: the key itself, which the system
// hands back as it is) into *result; error_file_not_found when it does not exist,
// error_access_denied when it may not be read, error_invalid_handle for a bad `key`. Not
// signal-safe below hkey_local_machine (on Linux the hive's place is read from the
// environment).
VELTRA_PLATFORM_API std::int32_t reg_open_key(hkey key, const char* sub_key, hkey* result) noexcept;
// reg_query_value: `reserved` must be null (else error_invalid_parameter). Stores the type
// (reg_sz) when `type` is not null; with `data` null stores the size the value needs, its
// terminator included, in *data_length; otherwise copies the value and a terminator into `data`
// when *data_length bytes hold them and stores the size used, or fails with error_more_data
// and the size needed. error_file_not_found when the value does not exist.
VELTRA_PLATFORM_API std::int32_t reg_query_value(hkey key, const char* value_name,
                                                 std::uint32_t* reserved, std::uint32_t* type,
                                                 unsigned char* data,
                                                 std::uint32_t* data_length) noexcept;
// reg_close_key: closes an opened key; error_invalid_handle for anything else.
VELTRA_PLATFORM_API std::int32_t reg_close_key(hkey key) noexcept;

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_REGISTRY_HPP
