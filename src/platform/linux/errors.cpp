// Last error and system message texts, on Linux.
//
// The last error is a thread-local word of the layer's own. The texts are the layer's own too:
// a table of the numbers the layer reports, worded like the system's; a text is handed out in a
// copy from the C heap, which local_free releases.
#include <cstdlib>
#include <cstring>

#include "platform/detail/native.hpp"
#include "platform/errors.hpp"

namespace veltra::platform {
namespace {

thread_local std::uint32_t last_error = 0;

struct message_entry {
    std::uint32_t number;
    const char* text;
};

// The layer's own texts for the numbers it reports, worded like the system's: a sentence that
// ends in ".\r\n".
constexpr message_entry messages[] = {
    {0, "The operation completed successfully.\r\n"},
    {1, "Incorrect function.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {8, "Not enough memory resources are available to process this command.\r\n"},
    {14, "Not enough memory resources are available to complete this operation.\r\n"},
    {50, "The request is not supported.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {126, "The specified module could not be found.\r\n"},
    {234, "More data is available.\r\n"},
    {259, "No more data is available.\r\n"},
    {487, "Attempt to access invalid address.\r\n"},
    {998, "Invalid access to memory location.\r\n"},
    {1114, "A dynamic link library (DLL) initialization routine failed.\r\n"},
    {1168, "Element not found.\r\n"},
    // the cryptographic providers' own numbers
    {0x80090009, "Invalid flags specified.\r\n"},
    {0x8009000E, "Insufficient memory available for the operation.\r\n"},
    {0x80090019, "The keyset is not defined.\r\n"},
    {0x8009001B, "Provider type does not match registered value.\r\n"},
    {0x8009001F, "The Keyset parameter is invalid.\r\n"},
    {0x80090020, "An internal error occurred.\r\n"},
};

}  // namespace

std::uint32_t get_last_error() noexcept {
    return last_error;
}
void set_last_error(std::uint32_t error) noexcept {
    last_error = error;
}

namespace detail {
std::uint32_t native::format_message(std::uint32_t message_id, std::uint32_t /*language_id*/,
                                     char** buffer) noexcept {
    for (const message_entry& entry : messages) {
        if (entry.number != message_id)
            continue;
        std::size_t length = std::strlen(entry.text);
        char* copy = static_cast<char*>(std::malloc(length + 1));
        if (copy == nullptr) {
            set_last_error(error_not_enough_memory);
            return 0;
        }
        std::memcpy(copy, entry.text, length + 1);
        *buffer = copy;
        return static_cast<std::uint32_t>(length);
    }
    set_last_error(317);  // ERROR_MR_MID_NOT_FOUND: no text for this number
    return 0;
}
}  // namespace detail

void local_free(void* memory) noexcept {
    std::free(memory);
}

}  // namespace veltra::platform
