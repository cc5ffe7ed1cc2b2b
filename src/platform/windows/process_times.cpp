// Process and thread times and the C run-time's clock: the system's own.
#include <windows.h>

#include <cerrno>
#include <ctime>

#include "platform/detail/test_seam.hpp"
#include "platform/platform.hpp"

namespace veltra::platform {
namespace {

file_time from(const FILETIME& time) noexcept {
    return {time.dwLowDateTime, time.dwHighDateTime};
}

using times_function = BOOL(WINAPI*)(HANDLE, FILETIME*, FILETIME*, FILETIME*, FILETIME*);

bool read_times(times_function read, handle object, file_time* creation, file_time* exit,
                file_time* kernel, file_time* user) noexcept {
    FILETIME times[4];
    if (!read(object, &times[0], &times[1], &times[2], &times[3]))
        return false;
    *creation = from(times[0]);
    *exit = from(times[1]);
    *kernel = from(times[2]);
    *user = from(times[3]);
    return true;
}

}  // namespace

bool get_process_times(handle process, file_time* creation, file_time* exit, file_time* kernel,
                       file_time* user) noexcept {
    if (detail::injected_with_last_error(operation::get_process_times))
        return false;
    return read_times(::GetProcessTimes, process, creation, exit, kernel, user);
}

bool get_thread_times(handle thread, file_time* creation, file_time* exit, file_time* kernel,
                      file_time* user) noexcept {
    if (detail::injected_with_last_error(operation::get_thread_times))
        return false;
    return read_times(::GetThreadTimes, thread, creation, exit, kernel, user);
}

std::int32_t clock() noexcept {
    detail::injected_failure failure;
    if (detail::injected(operation::clock, failure)) {
        errno = static_cast<int>(failure.error);
        return -1;
    }
    return static_cast<std::int32_t>(::clock());
}

}  // namespace veltra::platform
