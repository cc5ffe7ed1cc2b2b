// Every CPU clock's failure path, through the platform's test seam: now() returns zero (after the
// assertion report in the debug variants), now(ec) stores or throws and never reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chrono/clock_test.hpp"
#include "veltra/chrono/process_cpu_clocks.hpp"
#include "veltra/chrono/thread_clock.hpp"

namespace veltra::chrono {
namespace {

using test::clock_test;
using testing::Each;

// Compared character for character with the reported expression, so the leading 0 && and the inner
// quotes have to match the assertion in the clock's source.
constexpr const char internal_error[] = "0 && \"Veltra::Chrono - Internal Error\"";

// Both overloads flatten a reading into a vector, so one matcher such as Each(0) checks a clock
// with a single count and the clock with three parts alike.
std::vector<std::int64_t> counts_of(std::int64_t count) {
    return {count};
}
std::vector<std::int64_t> counts_of(const process_times<std::int64_t>& times) {
    return {times.real_ns, times.user_ns, times.system_ns};
}

// One clock and the failure to inject into it. The clocks are unrelated types with static
// functions, so their calls are stored as std::function and one loop can go through them.
struct clock_case {
    const char* what_argument;
    platform::operation failing;
    std::uint32_t error;  // errno for the run-time's clock, the last error otherwise
    const char* source_file;
    std::function<std::vector<std::int64_t>()> now;
    // Takes the code by reference because the same entry serves two forms of the call: an ordinary
    // error_code receives the number, while throw_on_error() passed here makes the clock throw.
    std::function<std::vector<std::int64_t>(system::error_code&)> now_with_code;
};

// Clock appears in no parameter, so callers must name it explicitly. The two strings are kept as
// pointers, not copied, and have to outlive the case; the literals in all_cases() do.
template <class Clock>
clock_case make_case(const char* what_argument, platform::operation failing, std::uint32_t error,
                     const char* source_file) {
    return {what_argument,
            failing,
            error,
            source_file,
            [] { return counts_of(Clock::now().time_since_epoch().count()); },
            [](system::error_code& ec) {
                return counts_of(Clock::now(ec).time_since_epoch().count());
            }};
}

// The errors differ from one entry to the next, so no single hard-wired number could satisfy the
// whole table.
std::vector<clock_case> all_cases() {
    using platform::operation;
    return {
        make_case<process_real_cpu_clock>("chrono::process_real_cpu_clock", operation::clock,
                                          EINVAL, "process_cpu_clocks.cpp"),
        make_case<process_user_cpu_clock>("chrono::process_user_cpu_clock",
                                          operation::get_process_times,
                                          platform::error_access_denied, "process_cpu_clocks.cpp"),
        make_case<process_system_cpu_clock>(
            "chrono::process_system_cpu_clock", operation::get_process_times,
            platform::error_invalid_handle, "process_cpu_clocks.cpp"),
        make_case<process_cpu_clock>("chrono::process_cpu_clock", operation::get_process_times,
                                     platform::error_access_denied, "process_cpu_clocks.cpp"),
        make_case<thread_clock>("chrono::thread_clock", operation::get_thread_times,
                                platform::error_invalid_handle, "thread_clock.cpp"),
    };
}

using ClockFailures = clock_test;

// For the combined clock Each(0) covers three parts: when get_process_times fails, real_ns must be
// zero as well, although the run-time's clock was not made to fail.
TEST_F(ClockFailures, NowGivesZeroAfterTheAssertion) {
    for (const clock_case& c : all_cases()) {
        SCOPED_TRACE(c.what_argument);
        // Has to come right before the reading: the failure is used up by the next call of that
        // operation.
        platform::fail_next(c.failing, c.error);
        EXPECT_THAT(c.now(), Each(0));
        // Also empties the list of reports, so the next clock in the loop is not charged with this
        // one's.
        expect_assertion(internal_error, c.source_file);
    }
}

TEST_F(ClockFailures, NowWithAnErrorCodeStoresTheNumberInTheSystemCategory) {
    for (const clock_case& c : all_cases()) {
        SCOPED_TRACE(c.what_argument);
        // Begins in the generic category, so the comparison below shows that the category is
        // replaced along with the number.
        system::error_code ec(0, system::generic_category());
        platform::fail_next(c.failing, c.error);
        EXPECT_THAT(c.now_with_code(ec), Each(0));
        EXPECT_EQ(ec, system::error_code(static_cast<int>(c.error), system::system_category()));
        expect_no_assertion();

        // The injected failure is spent, so this reading succeeds and must overwrite the number
        // left by the first. The bound is 0 rather than 1 because a young process or thread may
        // have no CPU time counted yet.
        EXPECT_THAT(c.now_with_code(ec), Each(testing::Ge(0)));
        EXPECT_EQ(ec, system::error_code(0, system::system_category()));
        expect_no_assertion();
    }
}

TEST_F(ClockFailures, NowWithThrowOnErrorThrowsTheClocksSystemError) {
    for (const clock_case& c : all_cases()) {
        SCOPED_TRACE(c.what_argument);
        platform::fail_next(c.failing, c.error);
        try {
            c.now_with_code(system::throw_on_error());
            // Reached only if the call returned normally, which would otherwise let the test pass
            // without checking anything.
            ADD_FAILURE() << "no exception";
        } catch (const system::system_error& e) {
            EXPECT_EQ(e.code(),
                      system::error_code(static_cast<int>(c.error), system::system_category()));
            // Only the prefix is compared, since the text after it describes the error in the
            // platform's words.
            EXPECT_THAT(e.what(), testing::StartsWith(std::string(c.what_argument) + ": "));
        }
        expect_no_assertion();
        // The same call without a pending failure has to return, which shows that one failure
        // leaves nothing behind in the clock.
        EXPECT_NO_THROW(c.now_with_code(system::throw_on_error()));
    }
}

// The combined clock reads its real part without an error code: a failing run-time clock leaves
// 0 there, reported as an assertion but not through ec.
TEST_F(ClockFailures, CombinedClockKeepsGoingWhenOnlyTheRealTimeFails) {
    platform::fail_next(platform::operation::clock, EINVAL);
    // A leftover 3 in the generic category must become 0 in the system category: the process times
    // were read successfully, and that alone decides ec.
    system::error_code ec(3, system::generic_category());
    const process_times<std::int64_t> times = process_cpu_clock::now(ec).time_since_epoch().count();
    EXPECT_EQ(times.real_ns, 0);
    // The sum is tested because either part alone may still be 0, depending on how the kernel has
    // split the time so far.
    EXPECT_GT(times.user_ns + times.system_ns, 0);
    EXPECT_EQ(ec, system::error_code(0, system::system_category()));
    expect_assertion(internal_error, "process_cpu_clocks.cpp");
}

}  // namespace
}  // namespace veltra::chrono
