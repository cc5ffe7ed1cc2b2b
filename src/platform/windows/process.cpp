// Events and processes: the system's own. The layer's records of security attributes and
// start-up information carry the system's fields; they are copied into the system's records.
#include <windows.h>

#include "platform/detail/injected_results.hpp"
#include "platform/detail/test_seam.hpp"
#include "platform/platform.hpp"

namespace veltra::platform {
namespace {

// The system's record for `attributes`, in `out`; null for null.
SECURITY_ATTRIBUTES* system_attributes(const security_attributes* attributes,
                                       SECURITY_ATTRIBUTES& out) noexcept {
    if (attributes == nullptr)
        return nullptr;
    // The system requires the record's own size here. The descriptor is passed on by pointer, not
    // copied, so the caller's must stay valid during the system call.
    out.nLength = sizeof out;
    out.lpSecurityDescriptor = attributes->security_descriptor;
    out.bInheritHandle = attributes->inherit_handle;
    return &out;
}

}  // namespace

handle create_event(const security_attributes* attributes, bool manual_reset, bool initial_state,
                    const char* name) noexcept {
    if (detail::injected_with_last_error(operation::create_event))
        return nullptr;
    // Declared here because system_attributes returns its address; it stays uninitialised, and
    // unused, when attributes is null.
    SECURITY_ATTRIBUTES system;
    // If an event of that name already exists, the system opens it and ignores manual_reset and
    // initial_state.
    return ::CreateEventA(system_attributes(attributes, system), manual_reset, initial_state, name);
}

bool close_handle(handle object) noexcept {
    return ::CloseHandle(object) != 0;
}

std::uint32_t get_current_process_id() noexcept {
    return ::GetCurrentProcessId();
}

bool create_process(const char* application_name, char* command_line,
                    const security_attributes* process_attributes,
                    const security_attributes* thread_attributes, bool inherit_handles,
                    std::uint32_t creation_flags, void* environment, const char* current_directory,
                    const startup_info* startup, process_information* information) noexcept {
    if (detail::injected_with_last_error(operation::create_process))
        return false;
    // Both are dereferenced below, so null is refused in the form of a system failure: false with
    // the last error set. Null attributes are allowed.
    if (startup == nullptr || information == nullptr) {
        set_last_error(error_invalid_parameter);
        return false;
    }
    // Zeroed, so that the fields not copied from startup, such as desktop and title, reach the
    // system as null or 0.
    STARTUPINFOA start{};
    start.cb = sizeof start;
    // The flags decide whether the system looks at the show-window value and the three standard
    // handles copied below.
    start.dwFlags = startup->flags;
    start.wShowWindow = startup->show_window;
    start.hStdInput = startup->standard_input;
    start.hStdOutput = startup->standard_output;
    start.hStdError = startup->standard_error;
    // Two records, since both addresses go into the same call and the process and its first thread
    // may have different attributes.
    SECURITY_ATTRIBUTES process_system;
    SECURITY_ATTRIBUTES thread_system;
    PROCESS_INFORMATION started;
    if (!::CreateProcessA(application_name, command_line,
                          system_attributes(process_attributes, process_system),
                          system_attributes(thread_attributes, thread_system), inherit_handles,
                          creation_flags, environment, current_directory, &start, &started))
        return false;
    ::CloseHandle(started.hThread);
    // The caller now owns the process handle and releases it with close_handle. information is
    // written only on success.
    information->process = started.hProcess;
    information->process_id = started.dwProcessId;
    return true;
}

std::uint32_t wait_for_multiple_objects(std::uint32_t count, const handle* handles, bool wait_all,
                                        std::uint32_t milliseconds) noexcept {
    // A failed wait is told by its return value, so the seam supplies the value to return.
    std::uint32_t injected_result = 0;
    if (detail::injected_wait(injected_result))
        return injected_result;
    // Without wait_all, the result for a signalled object is its index: 2 when handles[2] ended
    // the wait, the lowest index if several are signalled.
    return ::WaitForMultipleObjects(count, handles, wait_all, milliseconds);
}

}  // namespace veltra::platform
