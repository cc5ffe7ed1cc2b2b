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
    std::cout << "== clocks\n";
    const system_clock::time_point now = system_clock::now();
    std::cout << "seconds since 1970: " << system_clock::to_time_t(now) << " ("
              << now.time_since_epoch().count() << " ticks of 100 ns)\n";

    const steady_clock::time_point start = steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::int64_t interval =
        steady_clock::now().time_since_epoch().count() - start.time_since_epoch().count();
    std::cout << "a 2 ms sleep took " << interval << " ns on the steady clock\n";

    const process_times<std::int64_t> times = process_cpu_clock::now().time_since_epoch().count();
    std::cout << "process: " << times.real_ns << " ns real, " << times.user_ns << " ns user, "
              << times.system_ns
              << " ns system; this thread: " << thread_clock::now().time_since_epoch().count()
              << " ns of CPU\n";

    veltra::system::error_code ec(0, veltra::system::system_category());
    steady_clock::now(ec);
    std::cout << "steady clock status: " << ec.number() << " (" << ec.message_text() << ")\n";
}
