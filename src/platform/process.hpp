// Events and processes (CreateEventA, CreateProcessA, WaitForMultipleObjects, CloseHandle,
// GetCurrentProcessId), in the system's terms; handles are never 0. What the Linux
// implementation supports of them, and its limits, is written in linux/process.cpp.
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

// create_event: an event, initially signalled or not; inheritable by started processes when
// `attributes` asks for it. Null on failure: error_not_enough_memory when the system has no
// room. The suite uses manual-reset events without a name, all that the Linux one supports
// (error_not_supported otherwise).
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

// create_process: starts the program named by the first word of `command_line` (the system's
// rules: a quoted first word may hold blanks; a name without a folder is searched for) with
// the command line as its arguments, and stores the process handle and id. With
// `inherit_handles` the process holds every inheritable handle under the same value. The suite
// passes no application name, null attributes, inherit_handles true, creation flags 0, the
// caller's environment (null) and current directory (null), all that the Linux one supports
// (error_not_supported otherwise). A missing or malformed command line fails with
// error_invalid_parameter, a program that cannot be found with error_file_not_found, one that
// cannot run with error_access_denied. Signal-safe on Linux when the program's name holds a
// folder.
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
// `count` handles (1 to 64) is signalled (an event set, a process ended) and returns
// wait_object_0 plus the lowest index of a signalled one, or wait_timeout. The suite never waits
// for all (wait_all), which the Linux one does not support. wait_failed with
// error_invalid_parameter or error_invalid_handle for bad arguments. An injected failure returns
// `result` when it is not 0, otherwise wait_failed.
VELTRA_PLATFORM_API std::uint32_t wait_for_multiple_objects(std::uint32_t count,
                                                            const handle* handles, bool wait_all,
                                                            std::uint32_t milliseconds) noexcept;

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_PROCESS_HPP
