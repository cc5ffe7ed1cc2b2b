// Conversion of the platform's 100-ns counts into the clocks' nanoseconds.
#ifndef VELTRA_CHRONO_DETAIL_NANOSECONDS_HPP
#define VELTRA_CHRONO_DETAIL_NANOSECONDS_HPP

#include <cstdint>

#include "platform/platform.hpp"

namespace veltra::chrono::detail {

// The two halves as one unsigned count, times 100 in 64-bit arithmetic, taken as signed.
inline std::int64_t nanoseconds_of(const platform::file_time& intervals) noexcept {
    return static_cast<std::int64_t>(platform::file_time_value(intervals) * 100);
}

}  // namespace veltra::chrono::detail

#endif  // VELTRA_CHRONO_DETAIL_NANOSECONDS_HPP
