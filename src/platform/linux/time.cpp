// Calendar time and the performance counter, over the kernel's realtime and monotonic clocks.
// Both are read through the vDSO, so a reading costs no system call. The counter is the
// monotonic clock in nanoseconds: its frequency, 10^9, is answered inline (time.hpp).

// A 64-bit time_t in the 32-bit build too: calendar seconds pass 2^31 in 2038.
#define _FILE_OFFSET_BITS 64
#define _TIME_BITS 64

#include <time.h>

#include "platform/detail/native.hpp"
#include "platform/errors.hpp"
#include "platform/time.hpp"

namespace veltra::platform {
namespace {

constexpr std::uint64_t intervals_per_second = 10000000;
constexpr std::uint32_t nanoseconds_per_interval = 100;
// 100-ns intervals from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t intervals_from_1601_to_1970 = 116444736000000000;

}  // namespace

void get_system_time_as_file_time(file_time* time) noexcept {
    // The realtime clock cannot fail for a valid clock id and address; should it ever, the
    // reading is 1970 rather than garbage.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::uint64_t intervals =
        intervals_from_1601_to_1970 +
        static_cast<std::uint64_t>(now.tv_sec) * intervals_per_second +
        // Below 10^9: a 32-bit division, which is a shorter multiplication.
        static_cast<std::uint32_t>(now.tv_nsec) / nanoseconds_per_interval;
    time->low_date_time = static_cast<std::uint32_t>(intervals);
    time->high_date_time = static_cast<std::uint32_t>(intervals >> 32);
}

bool detail::native::performance_counter(std::int64_t* count) noexcept {
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) [[unlikely]] {
        set_last_error(error_not_supported);
        return false;
    }
    *count = static_cast<std::int64_t>(now.tv_sec) * performance_frequency + now.tv_nsec;
    return true;
}

}  // namespace veltra::platform
