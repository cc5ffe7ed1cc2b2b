/*
 * Checks the system and steady clocks against their std::chrono counterparts, and the conversions
 * to and from time_t against tables that reach the limits of a 64-bit count. Readings are
 * bracketed between two standard ones, so their order matters. The failure tests arm the
 * platform's injected errors just before a call and count on each being used up by one query; this
 * is how they tell how often a form of now() asks the counter. The steady clock's tests run in the
 * clock_test fixture, which collects assertion reports and disarms leftover failures.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "chrono/clock_test.hpp"
#include "veltra/chrono/system_clocks.hpp"
#include "veltra/exception.hpp"
#include "wine.hpp"

namespace veltra::chrono {
namespace {

using test::clock_test;

// One tick is 100 ns, so 10000000 ticks make a second; the conversion tables below are written in
// this unit.
static_assert(std::is_same_v<system_clock::duration, duration<std::int64_t, ratio<1, 10000000>>>);
static_assert(std::is_same_v<steady_clock::duration, duration<std::int64_t, ratio<1, 1000000000>>>);
// A time point carries its clock in its type, which keeps points of different clocks apart at
// compile time.
static_assert(std::is_same_v<system_clock::time_point::clock, system_clock>);
static_assert(std::is_empty_v<system_clock> && std::is_empty_v<steady_clock>);

// The two texts below differ, so a test can tell a missing counter from a counter that could not
// be read.
constexpr const char steady_source[] = "chrono.cpp";
constexpr const char no_counter_assertion[] =
    "0 && \"Veltra::Chrono - get_nanosecs_per_tic Internal Error\"";
constexpr const char counter_assertion[] =
    "0 && \"Veltra::Chrono - QueryPerformanceCounter Internal Error\"";

// The standard leaves the tick of std::chrono::system_clock open, so the reading is converted to
// nanoseconds before it is compared.
std::int64_t std_ns(std::chrono::time_point<std::chrono::system_clock> t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Dividing by 100 drops the part of a tick that the clock cannot show, so a reading within the
// same 100 ns as its neighbour still satisfies both bounds.
TEST(SystemClock, IsNotSteadyAndCountsFrom1970In100NsTicks) {
    EXPECT_FALSE(system_clock::is_steady);
    const std::int64_t before = std_ns(std::chrono::system_clock::now());
    const std::int64_t ticks = system_clock::now().time_since_epoch().count();
    const std::int64_t after = std_ns(std::chrono::system_clock::now());
    EXPECT_GE(ticks, before / 100);
    EXPECT_LE(ticks, after / 100);
}

TEST(SystemClock, NowWithAnErrorCodeResetsIt) {
    // A nonzero number in the other category, so the check below passes only if the call
    // overwrites the code.
    system::error_code ec(5, system::generic_category());
    EXPECT_GT(system_clock::now(ec).time_since_epoch().count(), 0);
    EXPECT_EQ(ec, system::error_code(0, system::system_category()));
    EXPECT_NO_THROW(system_clock::now(system::throw_on_error()));
}

// Half a second before 1970, -5000000 ticks, gives 0 and not -1, and -15000000 gives -1: the
// fraction is dropped, not rounded down. The largest count is 922337203685.4 seconds and loses its
// fraction in the same way.
TEST(SystemClock, ToTimeTTruncatesTowardZero) {
    const struct {
        std::int64_t ticks;
        std::int64_t seconds;
    } cases[] = {
        {0, 0},
        {-5000000, 0},
        {-9999999, 0},
        {-10000000, -1},
        {-15000000, -1},
        {9999999, 0},
        {10000000, 1},
        {std::numeric_limits<std::int64_t>::max(), 922337203685},
        {std::numeric_limits<std::int64_t>::min(), -922337203685},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(
            system_clock::to_time_t(system_clock::time_point(system_clock::duration(c.ticks))),
            c.seconds);
    }
}

// The edge is at 922337203685 seconds: times 10000000 that is 9223372036850000000, just below the
// 64-bit maximum of 9223372036854775807. One second more would overflow, so the result must stick
// at the maximum instead of wrapping to a negative time; the negative side mirrors this.
TEST(SystemClock, FromTimeTScalesAndSaturatesWhatDoesNotFit) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    const struct {
        std::int64_t seconds;
        std::int64_t ticks;
    } cases[] = {
        {0, 0},
        {1, 10000000},
        {-1, -10000000},
        {1700000000, 17000000000000000},
        {922337203685, 9223372036850000000},
        {-922337203685, -9223372036850000000},
        {922337203686, max},
        {-922337203686, min},
        {max, max},
        {min, min},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const system_clock::time_point t = system_clock::from_time_t(c.seconds);
        EXPECT_EQ(t.time_since_epoch().count(), c.ticks);
        // A saturated value cannot make the round trip: 922337203686 becomes the maximum count,
        // which converts back to 922337203685.
        if (c.ticks != max && c.ticks != min) {
            EXPECT_EQ(system_clock::to_time_t(t), c.seconds);
        }
    }
}

// Results are whole seconds, and the second may change between the calls, so the value is bounded
// on both sides rather than compared for equality.
TEST(SystemClock, ToTimeTAgreesWithTheStandardClock) {
    const std::int64_t before =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const std::int64_t now = system_clock::to_time_t(system_clock::now());
    const std::int64_t after =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

using SteadyClock = clock_test;

TEST_F(SteadyClock, IsSteadyAndNeverGoesBack) {
    EXPECT_TRUE(steady_clock::is_steady);
    std::int64_t previous = steady_clock::now().time_since_epoch().count();
    // Zero is what a failed reading returns, so a positive count shows that the counter was really
    // read.
    EXPECT_GT(previous, 0);
    // Alternates the throwing and the plain form, so both must give readings on one common time
    // line. Equal neighbours are allowed, because two calls may fall within the same counter tick.
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t now =
            (i % 2 ? steady_clock::now(system::throw_on_error()) : steady_clock::now())
                .time_since_epoch()
                .count();
        ASSERT_GE(now, previous);
        previous = now;
    }
    expect_no_assertion();
}

// Two standard intervals enclose the measured one: the inner lies wholly between the two readings
// and the outer contains both. The difference must therefore be no shorter than the first and no
// longer than the second, however long the thread is held up between calls.
TEST_F(SteadyClock, CountsNanoseconds) {
    using std_clock = std::chrono::steady_clock;
    const std_clock::time_point outer_start = std_clock::now();
    const std::int64_t first = steady_clock::now().time_since_epoch().count();
    const std_clock::time_point inner_start = std_clock::now();
    // Five milliseconds make the interval long enough for a wrong unit or factor to fall outside
    // the bounds.
    while (std_clock::now() - inner_start < std::chrono::milliseconds(5)) {
    }
    const std_clock::time_point inner_end = std_clock::now();
    const std::int64_t second = steady_clock::now().time_since_epoch().count();
    const std_clock::time_point outer_end = std_clock::now();
    // One rounding of the floating-point scaling either way.
    EXPECT_GE(second - first, std::chrono::nanoseconds(inner_end - inner_start).count() - 1);
    EXPECT_LE(second - first, std::chrono::nanoseconds(outer_end - outer_start).count() + 1);
}

// Here the frequency query fails, so there is no factor to scale a count with, and now() gives up
// with the assertion for the missing counter.
TEST_F(SteadyClock, NoCounterGivesZeroAfterTheAssertion) {
    platform::fail_next(platform::operation::query_performance_frequency,
                        platform::error_invalid_function);
    EXPECT_EQ(steady_clock::now().time_since_epoch().count(), 0);
    expect_assertion(no_counter_assertion, steady_source);
}

TEST_F(SteadyClock, NowTriesTheCounterFourTimes) {
    // Three failures leave the fourth try to succeed, and the tries before it must not be
    // reported.
    platform::fail_next(platform::operation::query_performance_counter,
                        platform::error_access_denied, 3);
    EXPECT_GT(steady_clock::now().time_since_epoch().count(), 0);
    expect_no_assertion();

    // A fourth failure uses up the last try: the result is zero, with a single report for the
    // whole call and not one for each try.
    platform::fail_next(platform::operation::query_performance_counter,
                        platform::error_access_denied, 4);
    EXPECT_EQ(steady_clock::now().time_since_epoch().count(), 0);
    expect_assertion(counter_assertion, steady_source);
    // Had now() stopped after fewer tries, a failure would still be pending and this reading would
    // meet it.
    EXPECT_GT(steady_clock::now().time_since_epoch().count(), 0);  // all four were used
}

TEST_F(SteadyClock, NowWithAnErrorCodeStoresTheFailure) {
    const struct {
        platform::operation failing;
        int expected_number;
    } cases[] = {
        // Without a counter the number is "not supported", whatever the platform said.
        {platform::operation::query_performance_frequency, 50},
        {platform::operation::query_performance_counter, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failing));
        // The same error, number 5, is injected for both queries. It reaches ec only from the
        // counter query; a failed frequency query is turned into 50.
        platform::fail_next(c.failing, platform::error_access_denied);
        system::error_code ec(0, system::generic_category());
        EXPECT_EQ(steady_clock::now(ec).time_since_epoch().count(), 0);
        EXPECT_EQ(ec, system::error_code(c.expected_number, system::system_category()));
        // With an error code the failure goes to the caller alone, so the debug variants must stay
        // silent too.
        expect_no_assertion();
        // A success resets the code.
        EXPECT_GT(steady_clock::now(ec).time_since_epoch().count(), 0);
        EXPECT_EQ(ec, system::error_code(0, system::system_category()));
    }
}

// Two failures must cost two calls. If this form retried as the plain one does, the first call
// would use up both and return a positive time.
TEST_F(SteadyClock, NowWithAnErrorCodeQueriesTheCounterOnce) {
    platform::fail_next(platform::operation::query_performance_counter,
                        platform::error_access_denied, 2);
    system::error_code ec(0, system::system_category());
    EXPECT_EQ(steady_clock::now(ec).time_since_epoch().count(), 0);
    EXPECT_EQ(steady_clock::now(ec).time_since_epoch().count(), 0);
    EXPECT_GT(steady_clock::now(ec).time_since_epoch().count(), 0);
}

TEST_F(SteadyClock, ThrowsWhenAskedFor) {
    // The expected strings include the system's own message texts, which are compared in full
    // below.
    VELTRA_SKIP_UNDER_WINE(VELTRA_WINE_MESSAGE_TEXTS);
    const struct {
        platform::operation failing;
        int expected_number;
        const char* what;
    } cases[] = {
        {platform::operation::query_performance_frequency, 50,
         "chrono::steady_clock: The request is not supported"},
        {platform::operation::query_performance_counter, 6,
         "chrono::steady_clock: The handle is invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The injected error is number 6, so only the counter's entry expects 6 and its text; the
        // frequency's entry still expects 50.
        platform::fail_next(c.failing, platform::error_invalid_handle);
        try {
            steady_clock::now(system::throw_on_error());
            ADD_FAILURE() << "no exception";
        } catch (const system::system_error& e) {
            EXPECT_EQ(e.code(), system::error_code(c.expected_number, system::system_category()));
            EXPECT_STREQ(e.what(), c.what);
            // The exception is caught by reference and keeps its full type, so the cast can find
            // veltra::exception as a further base of the thrown object; code that catches that
            // base receives clock errors as well.
            EXPECT_NE(dynamic_cast<const veltra::exception*>(&e), nullptr);
        }
        // Checked within the loop, so a stray report is traced to the query that caused it.
        expect_no_assertion();
    }
}

}  // namespace
}  // namespace veltra::chrono
