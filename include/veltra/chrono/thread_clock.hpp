// The CPU time of the calling thread, user plus kernel mode, in nanoseconds. An empty class with
// static members only; it always measures the thread that calls it.
#ifndef VELTRA_CHRONO_THREAD_CLOCK_HPP
#define VELTRA_CHRONO_THREAD_CLOCK_HPP

#include <cstdint>

#include "veltra/chrono/config.hpp"
#include "veltra/chrono/detail/clock_types.hpp"
#include "veltra/chrono/duration.hpp"
#include "veltra/system/error_code.hpp"

namespace veltra::chrono {

class VELTRA_CHRONO_API thread_clock
    : public detail::clock_types<thread_clock, std::int64_t, ratio<1, 1000000000>> {
  public:
    static const bool is_steady;  // true

    thread_clock() = default;
    thread_clock(const thread_clock&) = default;
    thread_clock& operator=(const thread_clock&);  // does nothing

    // The calling thread's CPU time; the zero time point when the platform cannot tell (debug
    // variants report a failed assertion first).
    static time_point now() noexcept;
    // The same. On failure throws a system_error "chrono::thread_clock" if ec is throw_on_error(),
    // otherwise stores (the platform's last error, system category) in ec and returns the zero
    // time point. Resets ec on success unless it is throw_on_error().
    static time_point now(system::error_code& ec);
};

}  // namespace veltra::chrono

#endif  // VELTRA_CHRONO_THREAD_CLOCK_HPP
