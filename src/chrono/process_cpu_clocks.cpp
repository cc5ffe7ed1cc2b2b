// The process clocks: real time from the C run-time's clock, user and kernel time from one
// GetProcessTimes reading.
#include <cerrno>

#include "chrono/detail/nanoseconds.hpp"
#include "chrono/detail/report_failure.hpp"
#include "platform/platform.hpp"
#include "veltra/assert.hpp"
#include "veltra/chrono/process_cpu_clocks.hpp"
#include "veltra/system/detail/error_or_throw.hpp"

namespace veltra::chrono {
namespace {

// Measures the time of the process in nanoseconds: real time from the C run-time's tick count,
// user and kernel time from the platform's process times. The user, system and combined clocks go
// through two shared templates, one for each form of now(), which take the reading, deal with
// failure and let a small function pick the parts wanted. The real clock has its own path, and the
// combined clock calls it for its first part.
constexpr std::int64_t nanoseconds_per_clock_tick = 1000000000 / platform::clocks_per_sec;
// Holds only for 1000 ticks a second; a platform with another rate stops the build here instead of
// getting a wrongly scaled real clock.
static_assert(nanoseconds_per_clock_tick == 1000000);

struct cpu_times_ns {
    std::int64_t user_ns;
    std::int64_t system_ns;
};

// The process's user and kernel time; false, with the platform's last error set, on failure.
bool read_process_times(cpu_times_ns& times) noexcept {
    platform::file_time creation, exit, kernel, user;
    // Kernel time comes before user time in this call, the reverse of cpu_times_ns. The creation
    // and exit times are demanded by the call and then dropped.
    if (!platform::get_process_times(platform::get_current_process(), &creation, &exit, &kernel,
                                     &user)) [[unlikely]]
        return false;
    times = {detail::nanoseconds_of(user), detail::nanoseconds_of(kernel)};
    return true;
}

// now() of the user, system and combined clocks: `make` builds the clock's count from a
// successful reading.
template <class Clock, class Make>
typename Clock::time_point process_clock_now(Make make) noexcept {
    cpu_times_ns times;
    if (!read_process_times(times)) [[unlikely]] {
        VELTRA_ASSERT(0 && "Veltra::Chrono - Internal Error");
        return typename Clock::time_point();
    }
    // The count is whatever `make` returns: one number for the user and system clocks, a
    // process_times for the combined clock.
    return typename Clock::time_point(typename Clock::duration(make(times)));
}

// now(ec) of the same clocks.
template <class Clock, class Make>
typename Clock::time_point process_clock_now(system::error_code& ec, const char* what_argument,
                                             Make make) {
    cpu_times_ns times;
    if (!read_process_times(times)) [[unlikely]] {
        // The last error is fetched before anything else is called, as a further platform call
        // could replace it. When ec is throw_on_error() this line throws, and the epoch below is
        // not returned.
        detail::report_clock_failure(ec, detail::last_error_number(), what_argument);
        return typename Clock::time_point();
    }
    system::detail::report_success(ec);
    return typename Clock::time_point(typename Clock::duration(make(times)));
}

std::int64_t user_part(const cpu_times_ns& times) noexcept {
    return times.user_ns;
}
std::int64_t system_part(const cpu_times_ns& times) noexcept {
    return times.system_ns;
}
// The real part is read after the process times, and without an error code.
process_times<std::int64_t> all_parts(const cpu_times_ns& times) noexcept {
    // The real clock is read a little later, so the real part can include time that passed after
    // the user and system parts were taken.
    return {process_real_cpu_clock::now().time_since_epoch().count(), times.user_ns,
            times.system_ns};
}

// The product needs 64 bits: 2148 ticks, a little over two seconds, already make 2148000000 ns,
// more than a signed 32-bit integer holds.
process_real_cpu_clock::time_point real_time(std::int32_t ticks) noexcept {
    return process_real_cpu_clock::time_point(
        process_real_cpu_clock::duration(std::int64_t{ticks} * nanoseconds_per_clock_tick));
}

}  // namespace

const bool process_real_cpu_clock::is_steady = true;
const bool process_user_cpu_clock::is_steady = true;
const bool process_system_cpu_clock::is_steady = true;
const bool process_cpu_clock::is_steady = true;

// Assignment copies nothing and returns the target as it was; the three operators below do the
// same.
process_real_cpu_clock& process_real_cpu_clock::operator=(const process_real_cpu_clock&) {
    return *this;
}
process_user_cpu_clock& process_user_cpu_clock::operator=(const process_user_cpu_clock&) {
    return *this;
}
process_system_cpu_clock& process_system_cpu_clock::operator=(const process_system_cpu_clock&) {
    return *this;
}
process_cpu_clock& process_cpu_clock::operator=(const process_cpu_clock&) {
    return *this;
}

process_real_cpu_clock::time_point process_real_cpu_clock::now() noexcept {
    const std::int32_t ticks = platform::clock();
    // Only -1 means failure; every other tick count is converted as it comes.
    if (ticks == -1) [[unlikely]] {
        VELTRA_ASSERT(0 && "Veltra::Chrono - Internal Error");
        return time_point();
    }
    return real_time(ticks);
}

process_real_cpu_clock::time_point process_real_cpu_clock::now(system::error_code& ec) {
    const std::int32_t ticks = platform::clock();
    if (ticks == -1) [[unlikely]] {
        // The tick count comes from the C run-time, so the number is taken from errno and not from
        // the platform's last error, which the other process clocks report.
        detail::report_clock_failure(ec, errno, "chrono::process_real_cpu_clock");
        return time_point();
    }
    system::detail::report_success(ec);
    return real_time(ticks);
}

process_user_cpu_clock::time_point process_user_cpu_clock::now() noexcept {
    return process_clock_now<process_user_cpu_clock>(user_part);
}
process_user_cpu_clock::time_point process_user_cpu_clock::now(system::error_code& ec) {
    return process_clock_now<process_user_cpu_clock>(ec, "chrono::process_user_cpu_clock",
                                                     user_part);
}

process_system_cpu_clock::time_point process_system_cpu_clock::now() noexcept {
    return process_clock_now<process_system_cpu_clock>(system_part);
}
process_system_cpu_clock::time_point process_system_cpu_clock::now(system::error_code& ec) {
    return process_clock_now<process_system_cpu_clock>(ec, "chrono::process_system_cpu_clock",
                                                       system_part);
}

process_cpu_clock::time_point process_cpu_clock::now() noexcept {
    return process_clock_now<process_cpu_clock>(all_parts);
}
process_cpu_clock::time_point process_cpu_clock::now(system::error_code& ec) {
    // A failure reported in ec concerns the process times alone; the real part comes from the
    // now() that takes no error code.
    return process_clock_now<process_cpu_clock>(ec, "chrono::process_cpu_clock", all_parts);
}

}  // namespace veltra::chrono
