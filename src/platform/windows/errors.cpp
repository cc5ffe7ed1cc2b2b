// Last error, system message texts and the C run-time's error texts: the system's own.
#include <windows.h>

#include <cstring>

#include "platform/detail/test_seam.hpp"
#include "platform/errors.hpp"

namespace veltra::platform {

std::uint32_t get_last_error() noexcept {
    return ::GetLastError();
}
void set_last_error(std::uint32_t error) noexcept {
    ::SetLastError(error);
}

std::uint32_t format_message(std::uint32_t message_id, std::uint32_t language_id,
                             char** buffer) noexcept {
    *buffer = nullptr;
    if (detail::injected_with_last_error(operation::format_message))
        return 0;
    return ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
        nullptr, message_id, language_id, reinterpret_cast<char*>(buffer), 0, nullptr);
}

void local_free(void* memory) noexcept {
    ::LocalFree(memory);
}

const char* strerror(int errno_value) noexcept {
    detail::injected_failure failure;
    if (detail::injected(operation::strerror, failure))
        return nullptr;
    return ::strerror(errno_value);
}

}  // namespace veltra::platform
