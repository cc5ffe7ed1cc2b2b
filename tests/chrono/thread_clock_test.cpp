#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "chrono/clock_test.hpp"
#include "veltra/chrono/thread_clock.hpp"

namespace veltra::chrono {
namespace {

using test::clock_test;

std::int64_t kernel_thread_cpu_ns() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

using ThreadClock = clock_test;

TEST_F(ThreadClock, IsTheCallingThreadsUserPlusKernelTime) {
    EXPECT_TRUE(thread_clock::is_steady);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(5)) {
    }
    const std::int64_t before = kernel_thread_cpu_ns();
    const std::int64_t now = thread_clock::now().time_since_epoch().count();
    const std::int64_t after = kernel_thread_cpu_ns();
    // The kernel hands out whole microseconds, user and kernel time each rounded down.
    EXPECT_GE(now, before - 2000);
    EXPECT_LE(now, after);
    expect_no_assertion();
}

TEST_F(ThreadClock, MeasuresOnlyTheCallingThread) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(30)) {
    }
    const std::int64_t busy_thread = thread_clock::now().time_since_epoch().count();
    std::int64_t fresh_thread = -1;
    std::thread([&fresh_thread] {
        fresh_thread = thread_clock::now().time_since_epoch().count();
    }).join();
    EXPECT_GE(fresh_thread, 0);
    EXPECT_LT(fresh_thread, busy_thread);
    EXPECT_LT(fresh_thread, 10000000);
}

}  // namespace
}  // namespace veltra::chrono
