// Process and thread times and the C run-time's clock: the system's own.
#include <windows.h>

#include <ctime>

#include "platform/detail/native.hpp"

namespace veltra::platform {
namespace {

// Process and thread times take one path: read_times calls the system function it is given and
// converts the four results, half by half, into the layer's records; the C run-time's clock is
// forwarded separately.
file_time from(const FILETIME& time) noexcept {
    return {time.dwLowDateTime, time.dwHighDateTime};
}

using times_function = BOOL(WINAPI*)(HANDLE, FILETIME*, FILETIME*, FILETIME*, FILETIME*);

bool read_times(times_function read, HANDLE object, file_time* creation, file_time* exit,
                file_time* kernel, file_time* user) noexcept {
    // Read into locals first, so that the caller's four records stay untouched when the call
    // fails.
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

bool detail::native::process_times(file_time* creation, file_time* exit, file_time* kernel,
                                   file_time* user) noexcept {
    // The current-process handle is a pseudo-handle, so nothing has to be closed.
    return read_times(::GetProcessTimes, ::GetCurrentProcess(), creation, exit, kernel, user);
}

bool detail::native::thread_times(file_time* creation, file_time* exit, file_time* kernel,
                                  file_time* user) noexcept {
    return read_times(::GetThreadTimes, ::GetCurrentThread(), creation, exit, kernel, user);
}

std::int32_t detail::native::clock() noexcept {
    // clock_t is a 32-bit long on Windows, so the cast loses nothing and a failure stays -1.
    return static_cast<std::int32_t>(::clock());
}

}  // namespace veltra::platform
