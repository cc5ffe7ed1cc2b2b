#include <gtest/gtest.h>

#include <time.h>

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

// Spends `ns` of the calling thread's own processor time.
void spin_for_cpu_time(std::int64_t ns) {
    const std::int64_t start = kernel_thread_cpu_ns();
    while (kernel_thread_cpu_ns() - start < ns) {
    }
}

TEST_F(ThreadClock, IsTheCallingThreadsUserPlusKernelTime) {
    EXPECT_TRUE(thread_clock::is_steady);
    spin_for_cpu_time(5000000);
    const std::int64_t before = kernel_thread_cpu_ns();
    const std::int64_t now = thread_clock::now().time_since_epoch().count();
    const std::int64_t after = kernel_thread_cpu_ns();
    // The kernel hands out whole microseconds, user and kernel time each rounded down.
    EXPECT_GE(now, before - 2000);
    EXPECT_LE(now, after);
    expect_no_assertion();
}

// A new thread reads its own time: no more than the kernel counts for it right after, which is
// less than this thread had already spent.
TEST_F(ThreadClock, MeasuresOnlyTheCallingThread) {
    spin_for_cpu_time(30000000);
    const std::int64_t busy_thread = thread_clock::now().time_since_epoch().count();
    std::int64_t fresh_thread = -1;
    std::int64_t fresh_thread_after = -1;
    std::thread([&] {
        fresh_thread = thread_clock::now().time_since_epoch().count();
        fresh_thread_after = kernel_thread_cpu_ns();
    }).join();
    EXPECT_GE(fresh_thread, 0);
    EXPECT_LE(fresh_thread, fresh_thread_after);
    EXPECT_LT(fresh_thread_after, busy_thread);
}

}  // namespace
}  // namespace veltra::chrono
