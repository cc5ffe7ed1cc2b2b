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
    std::cout << "\n== CPU timers (examples/tour_timer.cpp)\n";
    // The work is a sum of square roots; its result is printed so that it is not optimised away.
    cpu_timer stopwatch;
    const double first = small_work();
    stopwatch.stop();
    std::cout << "the first half of the work (sum " << first << ") took" << stopwatch.format(3);
    stopwatch.resume();
    const double second = small_work();
    std::cout << "both halves (sum " << first + second << "), timed by the resumed stopwatch, took"
              << stopwatch.format(3, " %ws wall, %ts CPU\n");

    std::cout << "the same work once more under an auto_cpu_timer, which reports at the end of "
                 "its scope:\n";
    auto_cpu_timer report(3);
    std::cout << "(sum " << small_work() << ")";
}
