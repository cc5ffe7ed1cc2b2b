// The platform operations behind the clocks: calendar time, the performance counter, process
// and thread times and the run-time's clock.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/platform.hpp"

namespace veltra::platform {
namespace {

// The gap between the two epochs in 100 ns units: 134774 days of 86400 seconds, times 10000000
// intervals a second.
constexpr std::uint64_t intervals_from_1601_to_1970 = 116444736000000000;

// The division drops the part below 100 ns, so 250 ns after 1970 adds 2 intervals. Rounding down
// keeps the order of two readings, which the bracketing checks rely on.
std::uint64_t std_intervals_since_1601(std::chrono::system_clock::time_point t) {
    return intervals_from_1601_to_1970 +
           static_cast<std::uint64_t>(
               std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count() /
               100);
}

#if !defined(_WIN32)
// Gives the counter test an independent reading in the unit it expects from the counter, so the
// two can be compared without scaling.
std::int64_t std_steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
#endif

class PlatformTime : public testing::Test {
  protected:
    // Runs even when an ASSERT leaves a test early, so an injected failure that was not reached
    // cannot leak into the next test.
    void TearDown() override { clear_failures(); }
};

TEST_F(PlatformTime, SystemTimeCountsFrom1601In100NsIntervals) {
    // The reading is bracketed by two of the standard clock instead of being compared with a
    // tolerance. A step of the system clock between them could still break the order.
    const std::uint64_t before = std_intervals_since_1601(std::chrono::system_clock::now());
    file_time now;
    get_system_time_as_file_time(&now);
    const std::uint64_t after = std_intervals_since_1601(std::chrono::system_clock::now());
    EXPECT_GE(file_time_value(now), before);
    EXPECT_LE(file_time_value(now), after);
    // One unit of the high half is 2^32 intervals, about 429 seconds, so a present-day date needs
    // both halves.
    EXPECT_NE(now.high_date_time, 0u);
}

TEST_F(PlatformTime, FileTimeHalvesCombineHighOverLow) {
    EXPECT_EQ(file_time_value(file_time{0x89abcdef, 0x01234567}), 0x0123456789abcdefu);
    // A low half with its top bit set must not be sign-extended into the high half.
    EXPECT_EQ(file_time_value(file_time{0xffffffff, 0}), 0xffffffffu);
}

#if defined(_WIN32)
TEST_F(PlatformTime, CounterAdvancesAtAFixedFrequency) {
    std::int64_t frequency = 0, again = 0;
    ASSERT_TRUE(query_performance_frequency(&frequency));
    ASSERT_TRUE(query_performance_frequency(&again));
    EXPECT_GT(frequency, 0);
    EXPECT_EQ(again, frequency);
    std::int64_t before = 0, after = 0;
    ASSERT_TRUE(query_performance_counter(&before));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(query_performance_counter(&after));
    // The frequency is in counts per second, so at 10000000 the sleep must span at least 200000
    // counts.
    EXPECT_GE(after - before, frequency / 50);  // 20 ms
}
#else
TEST_F(PlatformTime, CounterIsTheMonotonicClockInNanoseconds) {
    std::int64_t frequency = 0;
    ASSERT_TRUE(query_performance_frequency(&frequency));
    EXPECT_EQ(frequency, 1000000000);
    const std::int64_t before = std_steady_ns();
    std::int64_t count = 0;
    ASSERT_TRUE(query_performance_counter(&count));
    const std::int64_t after = std_steady_ns();
    EXPECT_GE(count, before);
    EXPECT_LE(count, after);
}
#endif

TEST_F(PlatformTime, InjectedCounterFailuresSetTheLastError) {
    // Starting at 1 shows that the failing call stores 0 and does not just leave the variable
    // alone.
    std::int64_t frequency = 1;
    fail_next(operation::query_performance_frequency, error_not_supported);
    EXPECT_FALSE(query_performance_frequency(&frequency));
    EXPECT_EQ(frequency, 0);
    EXPECT_EQ(get_last_error(), error_not_supported);

    std::int64_t count = 0;
    fail_next(operation::query_performance_counter, error_access_denied);
    EXPECT_FALSE(query_performance_counter(&count));
    EXPECT_EQ(get_last_error(), error_access_denied);
    // Arming without a count covers one call, so the next one succeeds.
    EXPECT_TRUE(query_performance_counter(&count));
}

TEST_F(PlatformTime, ProcessTimesOfTheCurrentProcess) {
    file_time creation, exit, kernel, user;
    ASSERT_TRUE(get_process_times(get_current_process(), &creation, &exit, &kernel, &user));
    file_time now;
    get_system_time_as_file_time(&now);
    EXPECT_LE(file_time_value(creation), file_time_value(now));
    // The process must have started within the last 600 seconds. The ull suffix matters: the
    // product, 6000000000, does not fit in 32 bits.
    EXPECT_GT(file_time_value(creation), file_time_value(now) - 600 * 10000000ull);
    EXPECT_EQ(file_time_value(exit), 0u);
    // Only the sum is checked, as a short run may have all its time booked to one side.
    EXPECT_GT(file_time_value(user) + file_time_value(kernel), 0u);
}

TEST_F(PlatformTime, TimesRefuseAnyOtherHandle) {
    const struct {
        const char* name;
        // Both functions share this signature, so one table can give each the handle that belongs
        // to the other.
        bool (*times)(handle, file_time*, file_time*, file_time*, file_time*);
        handle other;
    } cases[] = {
        {"process times of the thread handle", get_process_times, get_current_thread()},
        {"process times of a null handle", get_process_times, nullptr},
        {"thread times of the process handle", get_thread_times, get_current_process()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        file_time creation, exit, kernel, user;
        // Clears the last error so that a code left by the previous case cannot satisfy the check
        // below.
        set_last_error(error_success);
        EXPECT_FALSE(c.times(c.other, &creation, &exit, &kernel, &user));
        EXPECT_EQ(get_last_error(), error_invalid_handle);
    }
}

TEST_F(PlatformTime, ThreadTimesAreTheCallingThreads) {
    file_time creation, exit, kernel, user;
    ASSERT_TRUE(get_thread_times(get_current_thread(), &creation, &exit, &kernel, &user));
#if defined(_WIN32)
    file_time now;
    get_system_time_as_file_time(&now);
    EXPECT_GT(file_time_value(creation), 0u);  // the system keeps it
    EXPECT_LE(file_time_value(creation), file_time_value(now));
#else
    // Here the creation time is reported as zero with a successful result, so callers cannot take
    // it for a real date.
    EXPECT_EQ(file_time_value(creation), 0u);
#endif
    EXPECT_EQ(file_time_value(exit), 0u);
    const std::uint64_t main_thread = file_time_value(user) + file_time_value(kernel);
    EXPECT_GT(main_thread, 0u);
}

TEST_F(PlatformTime, InjectedTimesFailuresSetTheLastError) {
    file_time creation, exit, kernel, user;
    // The handles in this test are the right ones, so the errors can come only from the injected
    // failures.
    fail_next(operation::get_process_times, error_access_denied);
    EXPECT_FALSE(get_process_times(get_current_process(), &creation, &exit, &kernel, &user));
    EXPECT_EQ(get_last_error(), error_access_denied);
    fail_next(operation::get_thread_times, error_invalid_handle);
    EXPECT_FALSE(get_thread_times(get_current_thread(), &creation, &exit, &kernel, &user));
    EXPECT_EQ(get_last_error(), error_invalid_handle);
}

TEST_F(PlatformTime, ClockIsRealTimeInMilliseconds) {
    EXPECT_EQ(clocks_per_sec, 1000);
    // Real time, not CPU time: it advances while the process sleeps. The two readings lie
    // within the steady clock's, taken right around them; the checks come afterwards.
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t first = platform::clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::int32_t second = platform::clock();
    const auto slept = std::chrono::steady_clock::now() - start;
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 60000);  // counted from this test process's start, not the machine's
    // Allows one millisecond less than the sleep, since the clock counts in whole milliseconds.
    EXPECT_GE(second - first, 29);
    // Rounding can add a millisecond: readings at 10.9 and 41.0 ms truncate to 10 and 41, a
    // difference of 31, while the 30.1 ms between them truncate to 30.
    EXPECT_LE(second - first,
              std::chrono::duration_cast<std::chrono::milliseconds>(slept).count() + 1);
}

TEST_F(PlatformTime, InjectedClockFailureSetsErrno) {
    fail_next(operation::clock, EOVERFLOW);
    errno = 0;
    // Failure is told apart by -1, which no successful reading gives as those start from 0; errno
    // was zeroed first so that its value must come from this call.
    EXPECT_EQ(platform::clock(), -1);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_GE(platform::clock(), 0);
}

}  // namespace
}  // namespace veltra::platform
