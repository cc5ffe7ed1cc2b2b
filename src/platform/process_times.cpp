// Process and thread times and the C run-time's clock: the test seam and the checks of the
// handles, in front of the system's own.
#include <cerrno>

#include "platform/detail/native.hpp"
#include "platform/detail/test_seam.hpp"
#include "platform/errors.hpp"
#include "platform/process_times.hpp"

namespace veltra::platform {
namespace {

using times_reader = bool (*)(file_time*, file_time*, file_time*, file_time*) noexcept;

// The times of `object`, which must be `own`, the pseudo-handle the operation serves.
bool read_times(operation op, handle object, handle own, times_reader read, file_time* creation,
                file_time* exit, file_time* kernel, file_time* user) noexcept {
    if (detail::injected_with_last_error(op))
        return false;
    if (object != own) {
        set_last_error(error_invalid_handle);
        return false;
    }
    return read(creation, exit, kernel, user);
}

}  // namespace

bool get_process_times(handle process, file_time* creation, file_time* exit, file_time* kernel,
                       file_time* user) noexcept {
    return read_times(operation::get_process_times, process, get_current_process(),
                      detail::native::process_times, creation, exit, kernel, user);
}

bool get_thread_times(handle thread, file_time* creation, file_time* exit, file_time* kernel,
                      file_time* user) noexcept {
    return read_times(operation::get_thread_times, thread, get_current_thread(),
                      detail::native::thread_times, creation, exit, kernel, user);
}

std::int32_t clock() noexcept {
    if (detail::injected_with_errno(operation::clock))
        return -1;
    return detail::native::clock();
}

}  // namespace veltra::platform
