/*
 * Checks the process clocks against other measures of the same time: the run-time's clock,
 * std::clock() and the wall clock. Most tests bracket the reading under test: a reference is read
 * before and after it, and the value must lie between the two, give or take the rounding of the
 * sources. The order of the readings is therefore part of each such check. Compile-time checks
 * first fix the units in which the counts are compared.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <type_traits>

#include "chrono/clock_test.hpp"
#include "veltra/chrono/process_cpu_clocks.hpp"
#include "wine.hpp"

namespace veltra::chrono {
namespace {

using test::clock_test;
using nanosecond_duration = duration<std::int64_t, ratio<1, 1000000000>>;

// The tests below use count() directly as nanoseconds, so another period would make their numbers
// wrong rather than fail to compile.
static_assert(std::is_same_v<process_real_cpu_clock::duration, nanosecond_duration>);
static_assert(std::is_same_v<process_user_cpu_clock::duration, nanosecond_duration>);
static_assert(std::is_same_v<process_system_cpu_clock::duration, nanosecond_duration>);
// The combined clock has the same period, but its count is a struct of three values instead of one
// integer.
static_assert(std::is_same_v<process_cpu_clock::duration,
                             duration<process_times<std::int64_t>, ratio<1, 1000000000>>>);

// The process's CPU time as the C++ run-time's std::clock() sees it, in nanoseconds.
std::int64_t std_cpu_ns() {
    // The division is done first, in integers, and is exact only if CLOCKS_PER_SEC divides
    // 1000000000: with 1000000 the factor is 1000.
    return static_cast<std::int64_t>(std::clock()) * (1000000000 / CLOCKS_PER_SEC);
}

// Keeps the processor busy instead of sleeping, and measures with the steady clock so that setting
// the system time cannot shorten or stretch the wait.
void spin_for(std::chrono::milliseconds interval) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < interval) {
    }
}

using ProcessClocks = clock_test;

TEST_F(ProcessClocks, AreAllSteady) {
    EXPECT_TRUE(process_real_cpu_clock::is_steady);
    EXPECT_TRUE(process_user_cpu_clock::is_steady);
    EXPECT_TRUE(process_system_cpu_clock::is_steady);
    EXPECT_TRUE(process_cpu_clock::is_steady);
}

// The run-time's clock counts milliseconds, hence the factor 1000000. A tick may pass between the
// readings, so the value is bounded by both neighbours, and its remainder shows that nothing finer
// than a millisecond is added.
TEST_F(ProcessClocks, RealTimeIsTheRunTimeClockInNanoseconds) {
    const std::int64_t before = platform::clock();
    const std::int64_t real = process_real_cpu_clock::now().time_since_epoch().count();
    const std::int64_t after = platform::clock();
    EXPECT_GE(real, before * 1000000);
    EXPECT_LE(real, after * 1000000);
    EXPECT_EQ(real % 1000000, 0);
}

TEST_F(ProcessClocks, RealTimeFollowsTheWallClock) {
    const auto wall_start = std::chrono::steady_clock::now();
    const std::int64_t first = process_real_cpu_clock::now().time_since_epoch().count();
    spin_for(std::chrono::milliseconds(20));
    const std::int64_t second = process_real_cpu_clock::now().time_since_epoch().count();
    // Spans both readings, so it is at least the time between them. The extra millisecond above
    // covers a first reading cut short: 5.9 ms read as 5 and 26.0 ms read as 26 differ by 21,
    // though only 20.1 ms passed.
    const auto wall = std::chrono::steady_clock::now() - wall_start;
    // Whole milliseconds: each reading may be up to 1 ms short.
    EXPECT_GE(second - first, 19000000);
    EXPECT_LE(second - first, std::chrono::nanoseconds(wall).count() + 1000000);
}

TEST_F(ProcessClocks, UserPlusSystemIsTheProcessCpuTime) {
    VELTRA_SKIP_UNDER_WINE(
        "Wine's process times advance in steps of its own, not with the CPU time the process "
        "spends");
    // Time spent on the processor, not merely waited for, until some of it counts as the user's
    // (at most a second): the kernel splits a process's time between user and system by the
    // ticks it samples, and on a loaded machine tens of milliseconds may show none yet.
    const std::int64_t spin_start = std_cpu_ns();
    // Spins for at least 20 ms of CPU time, then goes on only while the user part is still 0, and
    // gives up at one second so that the loop ends even if it stays 0.
    while (std_cpu_ns() - spin_start < 20000000 ||
           (process_user_cpu_clock::now().time_since_epoch().count() == 0 &&
            std_cpu_ns() - spin_start < 1000000000)) {
    }
    // User and system come from two separate calls, so both must lie inside the bracket for their
    // sum to be comparable with it.
    const std::int64_t before = std_cpu_ns();
    const std::int64_t user = process_user_cpu_clock::now().time_since_epoch().count();
    const std::int64_t system = process_system_cpu_clock::now().time_since_epoch().count();
    const std::int64_t after = std_cpu_ns();
    EXPECT_GT(user, 0);
    EXPECT_GE(system, 0);
    // The kernel hands out whole microseconds, user and system each rounded down.
    EXPECT_GE(user + system, before - 2000);
    // The allowance is needed because the reference is itself a count of whole ticks and may be
    // slightly behind the true CPU time.
    EXPECT_LE(user + system, after + 1000);
}

// Each part of the combined reading is bracketed by the single clock for that part. Equal values
// are accepted, since real time moves in whole milliseconds and nearby readings often coincide.
TEST_F(ProcessClocks, CombinedReadingMatchesTheSingleClocks) {
    const std::int64_t real_before = process_real_cpu_clock::now().time_since_epoch().count();
    const std::int64_t user_before = process_user_cpu_clock::now().time_since_epoch().count();
    const std::int64_t system_before = process_system_cpu_clock::now().time_since_epoch().count();
    const process_times<std::int64_t> times = process_cpu_clock::now().time_since_epoch().count();
    const std::int64_t real_after = process_real_cpu_clock::now().time_since_epoch().count();
    const std::int64_t user_after = process_user_cpu_clock::now().time_since_epoch().count();
    const std::int64_t system_after = process_system_cpu_clock::now().time_since_epoch().count();
    EXPECT_GE(times.real_ns, real_before);
    EXPECT_LE(times.real_ns, real_after);
    EXPECT_GE(times.user_ns, user_before);
    EXPECT_LE(times.user_ns, user_after);
    EXPECT_GE(times.system_ns, system_before);
    EXPECT_LE(times.system_ns, system_after);
    expect_no_assertion();
}

// A default time point must hold zeros in its struct count, not indeterminate values, because it
// stands for the epoch.
TEST(ProcessTimes, DefaultIsAllZero) {
    const process_cpu_clock::time_point epoch;
    const process_times<std::int64_t> zero = epoch.time_since_epoch().count();
    EXPECT_EQ(zero.real_ns, 0);
    EXPECT_EQ(zero.user_ns, 0);
    EXPECT_EQ(zero.system_ns, 0);
}

}  // namespace
}  // namespace veltra::chrono
