// Process and thread CPU times (one getrusage call each) and the C run-time's clock: real time
// since the process started, measured on the monotonic clock (through the vDSO, without a
// system call) from the moment this layer was loaded, before any code of the program runs. The
// clock fails with errno EOVERFLOW once the count no longer fits, or with the kernel's errno
// when the monotonic clock cannot be read. The kernel keeps no creation time of a thread that
// the layer could read: it is stored as 0.
#include <sys/resource.h>
#include <time.h>

#include <cerrno>
#include <limits>

#include "platform/detail/native.hpp"
#include "platform/errors.hpp"
#include "platform/process_times.hpp"

namespace veltra::platform {
namespace {

constexpr std::int64_t nanoseconds_per_second = 1000000000;
constexpr std::int64_t nanoseconds_per_tick = nanoseconds_per_second / clocks_per_sec;

struct process_start_record {
    std::int64_t monotonic_ns;
    file_time creation;
};
constinit process_start_record process_start{};

// The monotonic clock in nanoseconds; false (errno set) if it cannot be read.
bool monotonic_ns(std::int64_t& ns) noexcept {
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) [[unlikely]]
        return false;
    ns = static_cast<std::int64_t>(now.tv_sec) * nanoseconds_per_second + now.tv_nsec;
    return true;
}

// Runs when the layer is loaded: the libraries depend on it, so this comes before their own
// initialisation and before the program's.
[[gnu::constructor]] void record_process_start() noexcept {
    monotonic_ns(process_start.monotonic_ns);
    get_system_time_as_file_time(&process_start.creation);
}

file_time intervals_of(const timeval& time) noexcept {
    const std::uint64_t intervals = static_cast<std::uint64_t>(time.tv_sec) * 10000000 +
                                    static_cast<std::uint64_t>(time.tv_usec) * 10;
    return {static_cast<std::uint32_t>(intervals), static_cast<std::uint32_t>(intervals >> 32)};
}

// The kernel and user times of `who` (RUSAGE_SELF or RUSAGE_THREAD): one system call.
bool usage_times(int who, file_time* kernel, file_time* user) noexcept {
    rusage usage;
    if (getrusage(who, &usage) != 0) [[unlikely]] {
        set_last_error(error_invalid_parameter);
        return false;
    }
    *kernel = intervals_of(usage.ru_stime);
    *user = intervals_of(usage.ru_utime);
    return true;
}

}  // namespace

bool detail::native::process_times(file_time* creation, file_time* exit, file_time* kernel,
                                   file_time* user) noexcept {
    if (!usage_times(RUSAGE_SELF, kernel, user))
        return false;
    *creation = process_start.creation;
    *exit = file_time{0, 0};
    return true;
}

// The thread's creation time is not kept: it is stored as 0.
bool detail::native::thread_times(file_time* creation, file_time* exit, file_time* kernel,
                                  file_time* user) noexcept {
    if (!usage_times(RUSAGE_THREAD, kernel, user))
        return false;
    *creation = file_time{0, 0};
    *exit = file_time{0, 0};
    return true;
}

// Real time since the layer was loaded, read from the monotonic clock through the vDSO.
std::int32_t detail::native::clock() noexcept {
    std::int64_t now;
    if (!monotonic_ns(now)) [[unlikely]]
        return -1;
    const std::int64_t ticks = (now - process_start.monotonic_ns) / nanoseconds_per_tick;
    if (ticks > std::numeric_limits<std::int32_t>::max()) [[unlikely]] {
        errno = EOVERFLOW;
        return -1;
    }
    return static_cast<std::int32_t>(ticks);
}

}  // namespace veltra::platform
