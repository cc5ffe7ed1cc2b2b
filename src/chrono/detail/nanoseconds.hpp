// Conversions of the platform's counts into the clocks' nanoseconds.
#ifndef VELTRA_CHRONO_DETAIL_NANOSECONDS_HPP
#define VELTRA_CHRONO_DETAIL_NANOSECONDS_HPP

#include <cstdint>

#include "platform/platform.hpp"

namespace veltra::chrono::detail {

// The two halves as one unsigned count, times 100 in 64-bit arithmetic, taken as signed.
inline std::int64_t nanoseconds_of(const platform::file_time& intervals) noexcept {
    return static_cast<std::int64_t>(platform::file_time_value(intervals) * 100);
}

// Integers of smaller magnitude than 2^53 convert to double and back unchanged.
inline constexpr std::int64_t exact_in_double = std::int64_t{1} << 53;

// A performance counter value times the nanoseconds-per-tick factor, computed in double
// precision and truncated toward zero. With a factor of exactly 1 (a nanosecond counter) and a
// counter that a double holds exactly, that round trip gives back the counter itself: skipping it
// keeps the result and takes two dependent conversions off the end of every reading.
inline std::int64_t nanoseconds_of_counter(std::int64_t counter, double factor) noexcept {
    if (factor == 1.0 && counter < exact_in_double && counter > -exact_in_double) [[likely]]
        return counter;
    return static_cast<std::int64_t>(static_cast<double>(counter) * factor);
}

}  // namespace veltra::chrono::detail

#endif  // VELTRA_CHRONO_DETAIL_NANOSECONDS_HPP
