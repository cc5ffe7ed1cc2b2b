// The clocks: calendar time against the C library's, a steady interval, the process's and the
// thread's CPU time, and the two ways of hearing about a clock's failure.
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "veltra/chrono/process_cpu_clocks.hpp"
#include "veltra/chrono/system_clocks.hpp"
#include "veltra/chrono/thread_clock.hpp"

using namespace veltra::chrono;

namespace {
int failures = 0;
void check(bool passed, const char* what) {
    if (!passed) {
        std::printf("check failed: %s\n", what);
        ++failures;
    }
}

// Some CPU work for the CPU clocks to see.
double spin() {
    volatile double sum = 0;
    for (int i = 0; i < 2000000; ++i)
        sum = sum + i * 0.5;
    return sum;
}
}  // namespace

int main() {
    // The calendar clock counts 100-ns ticks since 1970.
    const std::int64_t seconds = system_clock::to_time_t(system_clock::now());
    const std::int64_t c_seconds = std::time(nullptr);
    check(seconds - c_seconds <= 1 && c_seconds - seconds <= 1, "the same seconds as time()");
    check(system_clock::to_time_t(system_clock::from_time_t(86400)) == 86400,
          "from_time_t and to_time_t are inverse");

    // Only differences of steady readings mean something; they never go backwards.
    const steady_clock::time_point start = steady_clock::now();
    spin();
    const std::int64_t elapsed_ns =
        steady_clock::now().time_since_epoch().count() - start.time_since_epoch().count();
    check(elapsed_ns > 0, "the steady clock moved forwards");

    const process_times<std::int64_t> process = process_cpu_clock::now().time_since_epoch().count();
    check(process.real_ns > 0 && process.user_ns >= 0 && process.system_ns >= 0,
          "the process's real, user and system time");
    check(thread_clock::now().time_since_epoch().count() > 0, "this thread used CPU time");

    // Error-or-throw: a real error_code is reset on success (a failure would be stored in
    // it); throw_on_error() asks for a system_error instead.
    veltra::system::error_code ec(5, veltra::system::system_category());
    steady_clock::now(ec);
    check(!ec, "a successful reading resets the error code");
    steady_clock::now(veltra::system::throw_on_error());

    std::printf("a loop of 2000000 additions took %lld ns\n", static_cast<long long>(elapsed_ns));
    return failures == 0 ? 0 : 1;
}
