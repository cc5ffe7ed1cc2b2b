// The performance counter's frequency on Linux, answered inline (time.hpp): the counter is the
// monotonic clock in nanoseconds (linux/time.cpp).
#ifndef VELTRA_PLATFORM_LINUX_PERFORMANCE_FREQUENCY_HPP
#define VELTRA_PLATFORM_LINUX_PERFORMANCE_FREQUENCY_HPP

#include <cstdint>

#include "platform/detail/test_seam.hpp"
#include "platform/errors.hpp"

namespace veltra::platform {

inline constexpr std::int64_t performance_frequency = 1000000000;

inline bool query_performance_frequency(std::int64_t* frequency) noexcept {
    if (detail::injected_with_last_error(operation::query_performance_frequency)) [[unlikely]] {
        *frequency = 0;
        return false;
    }
    *frequency = performance_frequency;
    return true;
}

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_LINUX_PERFORMANCE_FREQUENCY_HPP
