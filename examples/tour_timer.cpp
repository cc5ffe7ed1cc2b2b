// CPU timers: a stopwatch that is stopped and resumed, and an automatic report of a small piece
// of work at the end of its scope.
#include <cmath>
#include <iostream>

#include "tour.hpp"
#include "veltra/timer/auto_cpu_timer.hpp"
#include "veltra/timer/cpu_timer.hpp"

namespace {
double small_work() {
    double sum = 0;
    for (int i = 1; i < 2000000; ++i)
        sum += std::sqrt(static_cast<double>(i));
    return sum;
}
}  // namespace

void tour_timer() {
    using namespace veltra::timer;
    std::cout << "== CPU timers\n";
    cpu_timer stopwatch;
    const double first = small_work();
    stopwatch.stop();
    std::cout << "first half (" << first << "):" << stopwatch.format(3);
    stopwatch.resume();
    const double second = small_work();
    std::cout << "both halves (" << first + second
              << "):" << stopwatch.format(3, " %ws wall, %ts CPU\n");

    std::cout << "auto_cpu_timer around the same work:";
    auto_cpu_timer report(3);
    std::cout << " (result " << small_work() << ")\n";
}
