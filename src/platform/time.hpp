// Calendar time and the performance counter (GetSystemTimeAsFileTime, QueryPerformanceFrequency,
// QueryPerformanceCounter).
#ifndef VELTRA_PLATFORM_TIME_HPP
#define VELTRA_PLATFORM_TIME_HPP

#include <cstdint>

#include "platform/api.hpp"
#include "platform/detail/test_seam.hpp"
#include "platform/errors.hpp"
#if !defined(_WIN32)
#include "platform/linux/performance_frequency.hpp"
#endif

namespace veltra::platform {

// A count of 100-ns intervals in two 32-bit halves, low half first (FILETIME).
struct file_time {
    std::uint32_t low_date_time;
    std::uint32_t high_date_time;
};
// The two halves as one number.
inline constexpr std::uint64_t file_time_value(const file_time& time) noexcept {
    return (std::uint64_t{time.high_date_time} << 32) | time.low_date_time;
}

// get_system_time_as_file_time: the current UTC time as 100-ns intervals since
// 1601-01-01 00:00:00. Cannot fail. Signal-safe.
VELTRA_PLATFORM_API void get_system_time_as_file_time(file_time* time) noexcept;

// query_performance_frequency: stores the counter's ticks per second, fixed while the system
// runs, and returns true. Signal-safe. Where the frequency is known when the layer is built, a
// header of that system's implementation answers it inline, so that callers that ask for it on
// every reading pay no call for it.
#if defined(_WIN32)
VELTRA_PLATFORM_API bool query_performance_frequency(std::int64_t* frequency) noexcept;
#endif

// query_performance_counter: stores the counter, ticks since an unspecified start, never
// decreasing, and returns true. False with error_not_supported when the counter cannot be read.
// Signal-safe.
VELTRA_PLATFORM_API bool query_performance_counter(std::int64_t* count) noexcept;

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_TIME_HPP
