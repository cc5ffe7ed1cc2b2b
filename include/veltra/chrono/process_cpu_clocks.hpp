// The process clocks: real time since the process started, its user-mode and kernel-mode CPU
// time, and all three at once. Counts are nanoseconds. Each clock is an empty class with static
// members only and keeps no state, so every member may be called from any thread.
//
// Failures: now() returns the zero time point (debug variants report a failed assertion first);
// now(ec) throws a system_error named after the clock (e.g. "chrono::process_user_cpu_clock")
// if ec is throw_on_error(), otherwise stores (number, system category) in ec and returns the
// zero time point; on success it resets ec unless it is throw_on_error(). The number is the
// platform's last error, or errno when the real time is not available.
#ifndef VELTRA_CHRONO_PROCESS_CPU_CLOCKS_HPP
#define VELTRA_CHRONO_PROCESS_CPU_CLOCKS_HPP

#include <cstdint>

#include "veltra/chrono/config.hpp"
#include "veltra/chrono/detail/clock_types.hpp"
#include "veltra/chrono/duration.hpp"
#include "veltra/system/error_code.hpp"

namespace veltra::chrono {

// One reading of process_cpu_clock: real, user-mode and kernel-mode nanoseconds. A default
// value is all zero.
template <class R>
struct process_times {
    R real_ns{};
    R user_ns{};
    R system_ns{};
};

// Real (wall-clock) time elapsed since the process started.
class VELTRA_CHRONO_API process_real_cpu_clock
    : public detail::clock_types<process_real_cpu_clock, std::int64_t, ratio<1, 1000000000>> {
  public:
    static const bool is_steady;  // true

    process_real_cpu_clock() = default;
    process_real_cpu_clock(const process_real_cpu_clock&) = default;
    process_real_cpu_clock& operator=(const process_real_cpu_clock&);  // does nothing

    static time_point now() noexcept;
    static time_point now(system::error_code& ec);
};

// CPU time the process has spent in user mode.
class VELTRA_CHRONO_API process_user_cpu_clock
    : public detail::clock_types<process_user_cpu_clock, std::int64_t, ratio<1, 1000000000>> {
  public:
    static const bool is_steady;  // true

    process_user_cpu_clock() = default;
    process_user_cpu_clock(const process_user_cpu_clock&) = default;
    process_user_cpu_clock& operator=(const process_user_cpu_clock&);  // does nothing

    static time_point now() noexcept;
    static time_point now(system::error_code& ec);
};

// CPU time the process has spent in kernel mode.
class VELTRA_CHRONO_API process_system_cpu_clock
    : public detail::clock_types<process_system_cpu_clock, std::int64_t, ratio<1, 1000000000>> {
  public:
    static const bool is_steady;  // true

    process_system_cpu_clock() = default;
    process_system_cpu_clock(const process_system_cpu_clock&) = default;
    process_system_cpu_clock& operator=(const process_system_cpu_clock&);  // does nothing

    static time_point now() noexcept;
    static time_point now(system::error_code& ec);
};

// The three above in one reading. Its real part comes from process_real_cpu_clock::now() without
// an error code: a failing real clock gives 0 there and is not reported through ec.
class VELTRA_CHRONO_API process_cpu_clock
    : public detail::clock_types<process_cpu_clock, process_times<std::int64_t>,
                                 ratio<1, 1000000000>> {
  public:
    static const bool is_steady;  // true

    process_cpu_clock() = default;
    process_cpu_clock(const process_cpu_clock&) = default;
    process_cpu_clock& operator=(const process_cpu_clock&);  // does nothing

    static time_point now() noexcept;
    static time_point now(system::error_code& ec);
};

}  // namespace veltra::chrono

#endif  // VELTRA_CHRONO_PROCESS_CPU_CLOCKS_HPP
