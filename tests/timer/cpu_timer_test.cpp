/*
 * Checks cpu_timer against readings of std::chrono::steady_clock taken around its calls: an
 * interval that encloses the timer's own bounds its wall time from above, one that lies inside it
 * bounds it from below. Clock failures are injected with platform::fail_next just before the
 * reading that should fail, so the order of those calls and the timer's readings decides what each
 * test sees.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/platform.hpp"
#include "timer/matches_pattern.hpp"
#include "veltra/timer/cpu_timer.hpp"
#include "wine.hpp"

namespace veltra::timer {
namespace {

using std_clock = std::chrono::steady_clock;

std::int64_t ns(std_clock::duration d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

// Waits by polling the clock, not sleeping, so that the process spends CPU time as well as wall
// time.
void spin_for(std::chrono::milliseconds interval) {
    const std_clock::time_point start = std_clock::now();
    while (std_clock::now() - start < interval) {
    }
}

// Used as EXPECT_TRUE(a == b), because argument-dependent lookup from inside GoogleTest's
// templates does not search an unnamed namespace and EXPECT_EQ would not find it.
bool operator==(const cpu_times& a, const cpu_times& b) {
    return a.wall_ns == b.wall_ns && a.user_ns == b.user_ns && a.system_ns == b.system_ns;
}

class CpuTimer : public testing::Test {
  protected:
    // An injected failure that a test did not use up would otherwise strike a timer of the next
    // test.
    void TearDown() override { platform::clear_failures(); }
};

TEST_F(CpuTimer, RunsFromConstruction) {
    const std_clock::time_point before = std_clock::now();
    cpu_timer timer;
    const cpu_times first = timer.elapsed();
    const std_clock::time_point after = std_clock::now();
    EXPECT_FALSE(timer.is_stopped());
    EXPECT_GE(first.wall_ns, 0);
    EXPECT_LE(first.wall_ns, ns(after - before));
    EXPECT_GE(first.user_ns, 0);
    EXPECT_GE(first.system_ns, 0);
}

TEST_F(CpuTimer, MeasuresWallAndCpuTime) {
    VELTRA_SKIP_UNDER_WINE(
        "Wine's process times advance in steps of its own, not with the CPU time the process "
        "spends");
    cpu_timer timer;
    const std_clock::time_point start = std_clock::now();
    spin_for(std::chrono::milliseconds(20));
    const std_clock::time_point end = std_clock::now();
    const cpu_times times = timer.elapsed();
    // The timer was constructed before start and is read after end, so its interval contains the
    // test's.
    EXPECT_GE(times.wall_ns, ns(end - start));
    EXPECT_GT(times.user_ns + times.system_ns, 0);
    // A loose limit, since process times may advance in coarse steps: for 20 ms of wall time it
    // allows 60 ms of CPU time.
    EXPECT_LE(times.user_ns + times.system_ns, times.wall_ns * 2 + 20000000);
}

TEST_F(CpuTimer, StopFreezesTheElapsedTimes) {
    cpu_timer timer;
    spin_for(std::chrono::milliseconds(2));
    timer.stop();
    EXPECT_TRUE(timer.is_stopped());
    const cpu_times frozen = timer.elapsed();
    spin_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(timer.elapsed() == frozen);
    // A second stop must not take a new reading, which would add the 2 ms just spent.
    timer.stop();
    EXPECT_TRUE(timer.elapsed() == frozen);
}

TEST_F(CpuTimer, ResumeGoesOnFromTheElapsedTimes) {
    cpu_timer timer;
    spin_for(std::chrono::milliseconds(10));
    timer.stop();
    const std::int64_t first = timer.elapsed().wall_ns;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // not measured

    // The outer readings enclose resume() and stop(), the inner ones lie between them, so the
    // second run's length is between the two intervals.
    const std_clock::time_point outer_start = std_clock::now();
    timer.resume();
    EXPECT_FALSE(timer.is_stopped());
    const std_clock::time_point inner_start = std_clock::now();
    spin_for(std::chrono::milliseconds(10));
    const std_clock::time_point inner_end = std_clock::now();
    timer.stop();
    const std_clock::time_point outer_end = std_clock::now();

    // Two runs of 10 ms give about 20 ms; counting the 50 ms pause would give about 70 and break
    // the upper bound.
    const std::int64_t total = timer.elapsed().wall_ns;
    // One rounding of the steady clock's scaling per reading.
    EXPECT_GE(total, first + ns(inner_end - inner_start) - 4);
    EXPECT_LE(total, first + ns(outer_end - outer_start) + 4);
}

TEST_F(CpuTimer, ResumeOfARunningTimerChangesNothing) {
    cpu_timer timer;
    spin_for(std::chrono::milliseconds(10));
    timer.resume();
    // Had resume() restarted the timer, the 10 ms already spent would be missing.
    EXPECT_GE(timer.elapsed().wall_ns, 10000000);
}

TEST_F(CpuTimer, StartOfAStoppedTimerRunsFromZero) {
    cpu_timer timer;
    spin_for(std::chrono::milliseconds(10));
    timer.stop();
    const std_clock::time_point before = std_clock::now();
    timer.start();
    const std::int64_t wall = timer.elapsed().wall_ns;
    const std_clock::time_point after = std_clock::now();
    EXPECT_FALSE(timer.is_stopped());
    // Time kept from the first run would add at least 10 ms and exceed this bracket.
    EXPECT_LE(wall, ns(after - before));
}

TEST_F(CpuTimer, CopiesStandAlone) {
    cpu_timer timer;
    timer.stop();
    const cpu_timer stopped_copy(timer);
    EXPECT_TRUE(stopped_copy.is_stopped());
    EXPECT_TRUE(stopped_copy.elapsed() == timer.elapsed());

    cpu_timer assigned;
    assigned = timer;
    EXPECT_TRUE(assigned.is_stopped());
    EXPECT_TRUE(assigned.elapsed() == timer.elapsed());
    // Resuming the original must not set the assigned timer running: the two share no state.
    timer.resume();
    EXPECT_TRUE(assigned.is_stopped());
}

TEST_F(CpuTimer, FailedProcessTimesReadAsMinusOne) {
    platform::fail_next(platform::operation::get_process_times, platform::error_access_denied, 2);
    cpu_timer timer;                            // first failed reading
    const cpu_times running = timer.elapsed();  // second: a difference of two failed readings
    // -1 - (-1) = 0.
    EXPECT_EQ(running.user_ns, 0);
    EXPECT_EQ(running.system_ns, 0);
    const cpu_times from_failed = timer.elapsed();  // a good reading minus a failed one
    // A good reading is at least 0, so subtracting -1 gives at least 1.
    EXPECT_GE(from_failed.user_ns, 1);
    EXPECT_GE(from_failed.system_ns, 1);

    cpu_timer good;
    platform::fail_next(platform::operation::get_process_times, platform::error_access_denied, 1);
    good.stop();  // a failed reading minus a good one
    // -1 minus a reading of 0 or more is negative, and the timer keeps it so instead of clamping
    // it to 0.
    EXPECT_LT(good.elapsed().user_ns, 0);
    EXPECT_LT(good.elapsed().system_ns, 0);
    // The wall time comes from another clock, which the injected failure does not touch.
    EXPECT_GE(good.elapsed().wall_ns, 0);
}

TEST_F(CpuTimer, FailedSteadyClockReadsAsZero) {
    cpu_timer timer;
    platform::fail_next(platform::operation::query_performance_frequency,
                        platform::error_not_supported);
    timer.stop();  // this reading's wall time is 0
    // 0 minus the positive reading taken at construction is negative; the CPU times are read
    // separately and stay good.
    EXPECT_LT(timer.elapsed().wall_ns, 0);
    EXPECT_GE(timer.elapsed().user_ns, 0);
}

TEST_F(CpuTimer, FormatsItsElapsedTimes) {
    cpu_timer timer;
    timer.stop();
    EXPECT_THAT(timer.format(2), MatchesPattern(" [0-9]+\\.[0-9]{2}s wall, .* CPU "
                                                "\\((n/a|[0-9]+\\.[0-9])%\\)\n"));
    // With 0 places there is no decimal point, and text between directives is copied as it is.
    EXPECT_THAT(timer.format(0, "%w|%t"), MatchesPattern("[0-9]+\\|[0-9]+"));
}

}  // namespace
}  // namespace veltra::timer
