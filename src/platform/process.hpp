// Events and processes (CreateEventA, CreateProcessA, WaitForMultipleObjects, CloseHandle,
// GetCurrentProcessId): the system's on Windows; on Linux (linux/process.cpp) a handle is a file
// descriptor, and what the contracts below say of the command line, PATH and the supported
// arguments is that implementation's. Handles are never 0. On Linux all of these operations are
// signal-safe but create_process of a program found through PATH (see there).
#ifndef VELTRA_PLATFORM_PROCESS_HPP
#define VELTRA_PLATFORM_PROCESS_HPP

#include <cstdint>

#include "platform/api.hpp"
#include "platform/handle.hpp"

namespace veltra::platform {

// 12 bytes with 4-byte words, as the system lays it out.
struct security_attributes {
    std::uint32_t length;
    void* security_descriptor;
    bool inherit_handle;
};
static_assert(sizeof(void*) != 4 || sizeof(security_attributes) == 12);

// create_event: a manual-reset event without a name, initially signalled or not; inheritable by
// started processes when `attributes` asks for it. Null on failure: error_not_supported for an
// automatic-reset or named event, error_not_enough_memory when the system has no room.
VELTRA_PLATFORM_API handle create_event(const security_attributes* attributes, bool manual_reset,
                                        bool initial_state, const char* name) noexcept;

// close_handle: closes an event or process handle (a process that has ended is reaped; one still
// running goes on). False with error_invalid_handle for anything else.
VELTRA_PLATFORM_API bool close_handle(handle object) noexcept;

VELTRA_PLATFORM_API std::uint32_t get_current_process_id() noexcept;

// The start-up record as the system lays it out, so that its size (cb) is the system's: 68 bytes
// with 4-byte words. There are no windows, desktops or consoles here: the layer reads none of it.
struct startup_info {
    std::uint32_t cb;
    char* reserved;
    char* desktop;
    char* title;
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t x_size;
    std::uint32_t y_size;
    std::uint32_t x_count_chars;
    std::uint32_t y_count_chars;
    std::uint32_t fill_attribute;
    std::uint32_t flags;
    std::uint16_t show_window;
    std::uint16_t reserved2_size;
    unsigned char* reserved2;
    handle standard_input;
    handle standard_output;
    handle standard_error;
};
static_assert(sizeof(void*) != 4 || sizeof(startup_info) == 68);
inline constexpr std::uint32_t startf_useshowwindow = 0x1;
inline constexpr std::uint16_t sw_shownormal = 1;

struct process_information {
    handle process;
    std::uint32_t process_id;
};

// create_process: starts the program named by the first word of `command_line`, found through
// PATH when it holds no '/', without a shell, passing the words as its arguments. Words are
// separated by blanks and tabs; double quotes group blanks into a word and are removed; there
// are no other escapes. At most 4095 characters and 63 words. The process inherits every
// descriptor that is not close-on-exec, so it holds inheritable handles under the same
// numbers. Supported: no application name, null attributes, inherit_handles true, creation
// flags 0, the caller's environment (null) and current directory (null); anything else fails
// with error_not_supported, a missing or malformed command line with error_invalid_parameter.
// A program that cannot be started fails with error_file_not_found (missing) or
// error_access_denied (not executable). On success stores the process handle and id.
// Signal-safe only when the program's name holds a '/': the search through PATH reads the
// environment (getenv).
VELTRA_PLATFORM_API bool create_process(const char* application_name, char* command_line,
                                        const security_attributes* process_attributes,
                                        const security_attributes* thread_attributes,
                                        bool inherit_handles, std::uint32_t creation_flags,
                                        void* environment, const char* current_directory,
                                        const startup_info* startup,
                                        process_information* information) noexcept;

inline constexpr std::uint32_t wait_object_0 = 0;
inline constexpr std::uint32_t wait_timeout = 258;
inline constexpr std::uint32_t wait_failed = 0xFFFFFFFF;
inline constexpr std::uint32_t infinite = 0xFFFFFFFF;

// wait_for_multiple_objects: waits up to `milliseconds` (infinite: no limit) until one of the
// `count` handles (1 to 64) is signalled and returns wait_object_0 plus the lowest index of a
// signalled one, or wait_timeout. Waiting for all (wait_all true) is not supported. wait_failed
// with error_invalid_parameter or error_invalid_handle for bad arguments. An injected failure
// returns `result` when it is not 0, otherwise wait_failed.
VELTRA_PLATFORM_API std::uint32_t wait_for_multiple_objects(std::uint32_t count,
                                                            const handle* handles, bool wait_all,
                                                            std::uint32_t milliseconds) noexcept;

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_PROCESS_HPP
