// Last error and system message texts: the system's own.
#include <windows.h>

#include "platform/detail/native.hpp"
#include "platform/errors.hpp"

namespace veltra::platform {

// Passes the calling thread's last-error value and the system's message texts through; a text is
// allocated by the system and released with local_free.
std::uint32_t get_last_error() noexcept {
    return ::GetLastError();
}
void set_last_error(std::uint32_t error) noexcept {
    ::SetLastError(error);
}

std::uint32_t detail::native::format_message(std::uint32_t message_id, std::uint32_t language_id,
                                             char** buffer) noexcept {
    // With the allocate flag the system stores a pointer to the text through this argument, hence
    // the cast.
    return ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
        nullptr, message_id, language_id, reinterpret_cast<char*>(buffer), 0, nullptr);
}

void local_free(void* memory) noexcept {
    ::LocalFree(memory);
}

}  // namespace veltra::platform
