// CPU timers: a stopwatch stopped and resumed, a report of known times in the default and in a
// custom format, and an automatic report written to a string stream at the end of a scope.
#include <cstdio>
#include <sstream>
#include <string>

#include "veltra/timer/auto_cpu_timer.hpp"
#include "veltra/timer/cpu_timer.hpp"
#include "veltra/timer/format.hpp"

using namespace veltra::timer;

namespace {
int failures = 0;
void check(bool passed, const char* what) {
    if (!passed) {
        std::printf("check failed: %s\n", what);
        ++failures;
    }
}
}  // namespace

int main() {
    cpu_timer stopwatch;
    stopwatch.stop();
    const cpu_times frozen = stopwatch.elapsed();
    check(stopwatch.is_stopped() && stopwatch.elapsed().wall_ns == frozen.wall_ns,
          "a stopped timer's times are frozen");
    stopwatch.resume();
    check(!stopwatch.is_stopped() && stopwatch.elapsed().wall_ns >= frozen.wall_ns,
          "resuming goes on from the frozen times");

    // 1.5 s of wall time, 1 s in user mode and 0.25 s in kernel mode.
    const cpu_times times{1500000000, 1000000000, 250000000};
    check(format(times, 3) == " 1.500s wall, 1.000s user + 0.250s system = 1.250s CPU (83.3%)\n",
          "the default format");
    check(format(times, 2, "%t of %w seconds") == "1.25 of 1.50 seconds", "a custom format");

    std::ostringstream report;
    { auto_cpu_timer timer(report, 2, "%ws wall\n"); }
    const std::string text = report.str();
    check(text.size() > 7 && text.compare(text.size() - 7, 7, "s wall\n") == 0,
          "the scope's report, written at its end");

    std::printf("the scope took %s", text.c_str());
    return failures == 0 ? 0 : 1;
}
