// The clocks: calendar time, a steady interval, the process's and the thread's CPU time, and a
// clock failure caught through an error code.
#include <chrono>
#include <cstdint>
#include <iostream>
#include <thread>

#include "tour.hpp"
#include "veltra/chrono/process_cpu_clocks.hpp"
#include "veltra/chrono/system_clocks.hpp"
#include "veltra/chrono/thread_clock.hpp"

void tour_chrono() {
    using namespace veltra::chrono;
    std::cout << "\n== clocks (examples/tour_chrono.cpp)\n";
    const system_clock::time_point now = system_clock::now();
    std::cout << "seconds since 1970: " << system_clock::to_time_t(now) << " ("
              << now.time_since_epoch().count() << " ticks of 100 ns)\n";

    const steady_clock::time_point start = steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::int64_t interval =
        steady_clock::now().time_since_epoch().count() - start.time_since_epoch().count();
    std::cout << "a 2 ms sleep took " << interval << " ns on the steady clock\n";

    // Real time counts from when the suite's libraries were loaded; user and system time count
    // from the start of the process, the loading included, so real time can be the smaller.
    const process_times<std::int64_t> times = process_cpu_clock::now().time_since_epoch().count();
    std::cout << "this process: " << times.real_ns
              << " ns of real time since the suite was loaded, " << times.user_ns
              << " ns of user time and " << times.system_ns
              << " ns of system time since it started\n";
    std::cout << "this thread: " << thread_clock::now().time_since_epoch().count()
              << " ns of CPU time\n";

    veltra::system::error_code ec(0, veltra::system::system_category());
    steady_clock::now(ec);
    std::cout << "the steady clock read with an error code leaves it at " << ec.number() << " ("
              << ec.message_text() << ")\n";
}
