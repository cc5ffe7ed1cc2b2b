// The calendar clock over the platform's system time, and the steady clock over its performance
// counter, scaled to nanoseconds by a factor asked for on every call.
#include <limits>

#include "chrono/detail/nanoseconds.hpp"
#include "chrono/detail/report_failure.hpp"
#include "platform/platform.hpp"
#include "veltra/assert.hpp"
#include "veltra/chrono/system_clocks.hpp"
#include "veltra/system/detail/error_or_throw.hpp"

namespace veltra::chrono {
namespace {

// Reads the platform's clocks and turns their counts into time points: system time as 100-ns ticks
// since 1970, steady time as nanoseconds made from the performance counter. A steady reading first
// asks for the factor, then for the counter, and multiplies the two. Without an error code, a
// failed steady reading asserts and yields the epoch; with one, the outcome is reported through it
// before the time is returned. Nothing is kept between calls, so readings share no state.
constexpr std::int64_t ticks_per_second = 10000000;
// 100-ns intervals from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t intervals_from_1601_to_1970 = 116444736000000000;
// The counter is read this many times before the steady clock gives up.
constexpr int counter_attempts = 4;

system_clock::time_point system_time() noexcept {
    platform::file_time now;
    platform::get_system_time_as_file_time(&now);
    // The subtraction is unsigned and wraps for a time before 1970; the cast to signed turns that
    // into the right negative count, so one interval before 1970 gives -1.
    return system_clock::time_point(system_clock::duration(
        static_cast<std::int64_t>(platform::file_time_value(now) - intervals_from_1601_to_1970)));
}

// Nanoseconds per counter tick; 0.0 when there is no counter.
double nanoseconds_per_tick() noexcept {
    std::int64_t frequency;
    if (!platform::query_performance_frequency(&frequency)) [[unlikely]]
        return 0.0;
    // A 10 MHz counter gives 100.0, so a count of 25 becomes 2500 ns.
    return 1000000000.0 / static_cast<double>(frequency);
}

// The counter's further attempts after a failed first one, kept off the reading's path.
[[gnu::cold, gnu::noinline]] bool retry_counter(std::int64_t* counter) noexcept {
    // Starts at 1 because the caller has already made the first attempt, which leaves three.
    for (int attempt = 1; attempt < counter_attempts; ++attempt) {
        if (platform::query_performance_counter(counter))
            return true;
    }
    return false;
}

steady_clock::time_point steady_time(std::int64_t counter, double factor) noexcept {
    return steady_clock::time_point(
        steady_clock::duration(detail::nanoseconds_of_counter(counter, factor)));
}

}  // namespace

const bool system_clock::is_steady = false;
const bool steady_clock::is_steady = true;

system_clock& system_clock::operator=(const system_clock&) {
    return *this;
}
steady_clock& steady_clock::operator=(const steady_clock&) {
    return *this;
}

system_clock::time_point system_clock::now() noexcept {
    return system_time();
}

system_clock::time_point system_clock::now(system::error_code& ec) noexcept {
    const time_point now = system_time();
    system::detail::report_success(ec);
    return now;
}

std::int64_t system_clock::to_time_t(const time_point& t) noexcept {
    // The division truncates toward zero: 15000000 ticks give 1, and -15000000 give -1, not -2.
    return t.time_since_epoch().count() / ticks_per_second;
}

system_clock::time_point system_clock::from_time_t(std::int64_t t) noexcept {
    std::int64_t ticks;
    // Seconds beyond about 922337203685 either way do not fit in 64-bit ticks; the result then
    // stays at the nearer end of the range instead of wrapping.
    if (__builtin_mul_overflow(t, ticks_per_second, &ticks)) [[unlikely]]
        ticks = t < 0 ? std::numeric_limits<std::int64_t>::min()
                      : std::numeric_limits<std::int64_t>::max();
    return time_point(duration(ticks));
}

steady_clock::time_point steady_clock::now() noexcept {
    const double factor = nanoseconds_per_tick();
    if (!(factor > 0.0)) [[unlikely]] {
        VELTRA_ASSERT(0 && "Veltra::Chrono - get_nanosecs_per_tic Internal Error");
        return time_point();
    }
    std::int64_t counter;
    if (!platform::query_performance_counter(&counter) && !retry_counter(&counter)) [[unlikely]] {
        VELTRA_ASSERT(0 && "Veltra::Chrono - QueryPerformanceCounter Internal Error");
        return time_point();
    }
    return steady_time(counter, factor);
}

steady_clock::time_point steady_clock::now(system::error_code& ec) {
    const double factor = nanoseconds_per_tick();
    if (!(factor > 0.0)) [[unlikely]] {
        // A missing counter shows only as the factor 0.0, with no error number of its own, so a
        // fixed one is reported. This throws when ec is throw_on_error(), so the overload cannot
        // be noexcept.
        detail::report_clock_failure(ec, static_cast<int>(platform::error_not_supported),
                                     "chrono::steady_clock");
        return time_point();
    }
    std::int64_t counter;
    // One attempt only, unlike now() without ec: the last error read below belongs to this very
    // call.
    if (!platform::query_performance_counter(&counter)) [[unlikely]] {
        detail::report_clock_failure(ec, detail::last_error_number(), "chrono::steady_clock");
        return time_point();
    }
    system::detail::report_success(ec);
    return steady_time(counter, factor);
}

}  // namespace veltra::chrono
