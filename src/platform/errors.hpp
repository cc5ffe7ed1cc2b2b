// Error numbers, the last error and the texts of system and C run-time errors.
#ifndef VELTRA_PLATFORM_ERRORS_HPP
#define VELTRA_PLATFORM_ERRORS_HPP

#include <cstdint>

#include "platform/api.hpp"

namespace veltra::platform {

// The system's error numbers, as reported through get_last_error().
inline constexpr std::uint32_t error_success = 0;
inline constexpr std::uint32_t error_invalid_function = 1;
inline constexpr std::uint32_t error_file_not_found = 2;
inline constexpr std::uint32_t error_access_denied = 5;
inline constexpr std::uint32_t error_invalid_handle = 6;
inline constexpr std::uint32_t error_not_enough_memory = 8;
inline constexpr std::uint32_t error_not_supported = 50;
inline constexpr std::uint32_t error_invalid_parameter = 87;
inline constexpr std::uint32_t error_insufficient_buffer = 122;
inline constexpr std::uint32_t error_mod_not_found = 126;
inline constexpr std::uint32_t error_proc_not_found = 127;
inline constexpr std::uint32_t error_more_data = 234;
inline constexpr std::uint32_t error_no_more_items = 259;
inline constexpr std::uint32_t error_invalid_address = 487;

// Last error (GetLastError / SetLastError). Per thread. Signal-safe.
VELTRA_PLATFORM_API std::uint32_t get_last_error() noexcept;
VELTRA_PLATFORM_API void set_last_error(std::uint32_t error) noexcept;

// Messages (FormatMessageA with ALLOCATE_BUFFER | IGNORE_INSERTS | FROM_SYSTEM, LocalFree).
//
// format_message: on success stores in *buffer a NUL-terminated text allocated by the layer
// (ending in ".\r\n", as the system's texts do) and returns its length, not counting the NUL;
// on failure (a number the layer has no text for) stores null, sets the last error and
// returns 0. The buffer is released with local_free, which accepts null.
VELTRA_PLATFORM_API std::uint32_t format_message(std::uint32_t message_id,
                                                 std::uint32_t language_id, char** buffer) noexcept;
VELTRA_PLATFORM_API void local_free(void* memory) noexcept;

// strerror: the C run-time's text for an errno value, owned by the run-time, or null
// (injected failures only: the run-time always has some text).
VELTRA_PLATFORM_API const char* strerror(int errno_value) noexcept;

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_ERRORS_HPP
