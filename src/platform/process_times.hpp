// Process and thread times and the C run-time's clock (GetCurrentProcess, GetProcessTimes,
// GetCurrentThread, GetThreadTimes, clock).
#ifndef VELTRA_PLATFORM_PROCESS_TIMES_HPP
#define VELTRA_PLATFORM_PROCESS_TIMES_HPP

#include <cstdint>

#include "platform/api.hpp"
#include "platform/handle.hpp"
#include "platform/time.hpp"

namespace veltra::platform {

// The pseudo-handles of the calling process and the calling thread.
inline handle get_current_process() noexcept {
    return reinterpret_cast<handle>(std::intptr_t{-1});
}
inline handle get_current_thread() noexcept {
    return reinterpret_cast<handle>(std::intptr_t{-2});
}

// get_process_times: for get_current_process() only, stores the process's creation time (UTC
// since 1601), its exit time (0: it is running) and the CPU time it has spent in kernel mode and
// in user mode, all in 100-ns intervals, with one system call. Any other handle fails with
// error_invalid_handle: the libraries ask about themselves only. Signal-safe.
VELTRA_PLATFORM_API bool get_process_times(handle process, file_time* creation, file_time* exit,
                                           file_time* kernel, file_time* user) noexcept;

// get_thread_times: the same for get_current_thread(), the calling thread; its creation time is
// 0 where the system keeps none. Signal-safe.
VELTRA_PLATFORM_API bool get_thread_times(handle thread, file_time* creation, file_time* exit,
                                          file_time* kernel, file_time* user) noexcept;

// The ticks per second of clock().
inline constexpr std::int32_t clocks_per_sec = 1000;

// clock: the real time (not CPU time) elapsed since the process started (the moment the C
// run-time recorded before any code of the program ran), in milliseconds. -1 once the count no
// longer fits (after about 24.8 days) or the time cannot be read, with errno set where the
// run-time sets it. Signal-safe.
VELTRA_PLATFORM_API std::int32_t clock() noexcept;

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_PROCESS_TIMES_HPP
