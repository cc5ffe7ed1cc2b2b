// The calendar clock (wall time since 1970 in 100-ns ticks) and the steady clock (nanoseconds of
// the platform's high-resolution counter). Both are empty classes with static members only;
// nothing is cached or locked, so every member may be called from any thread.
#ifndef VELTRA_CHRONO_SYSTEM_CLOCKS_HPP
#define VELTRA_CHRONO_SYSTEM_CLOCKS_HPP

#include <cstdint>

#include "veltra/chrono/config.hpp"
#include "veltra/chrono/detail/clock_types.hpp"
#include "veltra/chrono/duration.hpp"
#include "veltra/system/error_code.hpp"

namespace veltra::chrono {

// UTC wall time since 1970-01-01 00:00:00, in ticks of 100 ns. It follows the system's time, so
// it can go backwards.
class VELTRA_CHRONO_API system_clock
    : public detail::clock_types<system_clock, std::int64_t, ratio<1, 10000000>> {
  public:
    static const bool is_steady;  // false

    system_clock() = default;
    system_clock(const system_clock&) = default;
    system_clock& operator=(const system_clock&);  // does nothing

    // The current time. Cannot fail.
    static time_point now() noexcept;
    // The current time; resets ec unless it is throw_on_error().
    static time_point now(system::error_code& ec) noexcept;

    // Whole seconds since 1970, truncated toward zero: half a second before 1970 gives 0.
    static std::int64_t to_time_t(const time_point& t) noexcept;
    // The time point t seconds after 1970. A t whose tick count does not fit (|t| above
    // 922337203685) gives the latest or the earliest time point, by its sign.
    static time_point from_time_t(std::int64_t t) noexcept;
};

// Nanoseconds since an unspecified fixed point (only differences mean something); never goes
// backwards.
class VELTRA_CHRONO_API steady_clock
    : public detail::clock_types<steady_clock, std::int64_t, ratio<1, 1000000000>> {
  public:
    static const bool is_steady;  // true

    steady_clock() = default;
    steady_clock(const steady_clock&) = default;
    steady_clock& operator=(const steady_clock&);  // does nothing

    // The current reading; the zero time point when the platform has no counter or the counter
    // fails four times in a row (debug variants then report a failed assertion first).
    static time_point now() noexcept;
    // The current reading, with one counter query. On failure (no counter: 50, not supported;
    // a failed query: the platform's error number) throws a system_error "chrono::steady_clock"
    // if ec is throw_on_error(), otherwise stores (number, system category) in ec and returns the
    // zero time point. Resets ec on success unless it is throw_on_error().
    static time_point now(system::error_code& ec);
};

}  // namespace veltra::chrono

#endif  // VELTRA_CHRONO_SYSTEM_CLOCKS_HPP
