// The calling thread's CPU time: its user and kernel times from one GetThreadTimes reading,
// each converted to nanoseconds, then added.
#include "veltra/chrono/thread_clock.hpp"
#include "chrono/detail/nanoseconds.hpp"
#include "chrono/detail/report_failure.hpp"
#include "platform/platform.hpp"
#include "veltra/assert.hpp"
#include "veltra/system/detail/error_or_throw.hpp"

namespace veltra::chrono {
namespace {

// The calling thread's CPU nanoseconds; false, with the platform's last error set, on failure.
bool read_thread_time(std::int64_t& ns) noexcept {
    platform::file_time creation, exit, kernel, user;
    if (!platform::get_thread_times(platform::get_current_thread(), &creation, &exit, &kernel,
                                    &user)) [[unlikely]]
        return false;
    ns = detail::nanoseconds_of(user) + detail::nanoseconds_of(kernel);
    return true;
}

}  // namespace

const bool thread_clock::is_steady = true;

thread_clock& thread_clock::operator=(const thread_clock&) {
    return *this;
}

thread_clock::time_point thread_clock::now() noexcept {
    std::int64_t ns;
    if (!read_thread_time(ns)) [[unlikely]] {
        VELTRA_ASSERT(0 && "Veltra::Chrono - Internal Error");
        return time_point();
    }
    return time_point(duration(ns));
}

thread_clock::time_point thread_clock::now(system::error_code& ec) {
    std::int64_t ns;
    if (!read_thread_time(ns)) [[unlikely]] {
        detail::report_clock_failure(ec, detail::last_error_number(), "chrono::thread_clock");
        return time_point();
    }
    system::detail::report_success(ec);
    return time_point(duration(ns));
}

}  // namespace veltra::chrono
