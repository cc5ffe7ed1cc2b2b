// Message texts and the C run-time's error texts: the test seam in front of the system's own.
#include <cstring>

#include "platform/detail/native.hpp"
#include "platform/detail/test_seam.hpp"
#include "platform/errors.hpp"

namespace veltra::platform {

std::uint32_t format_message(std::uint32_t message_id, std::uint32_t language_id,
                             char** buffer) noexcept {
    *buffer = nullptr;
    if (detail::injected_with_last_error(operation::format_message))
        return 0;
    return detail::native::format_message(message_id, language_id, buffer);
}

const char* strerror(int errno_value) noexcept {
    detail::injected_failure failure;
    if (detail::injected(operation::strerror, failure))
        return nullptr;
    return ::strerror(errno_value);
}

}  // namespace veltra::platform
