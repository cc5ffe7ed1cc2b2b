// A record too wide for the processor's atomic instructions, updated by two threads under the
// lock pool's lock for its address.
#include <iostream>
#include <thread>

#include "tour.hpp"
#include "veltra/atomic/lockpool.hpp"

void tour_atomic() {
    using veltra::atomics::detail::lockpool;
    std::cout << "\n== lock pool (examples/tour_atomic.cpp)\n";
    struct {
        long long count = 0;
        long long sum = 0;
    } totals;
    auto add_up = [&totals] {
        for (int i = 1; i <= 1000; ++i) {
            lockpool::scoped_lock lock(&totals);
            ++totals.count;
            totals.sum += i;
        }
    };
    std::thread first(add_up);
    std::thread second(add_up);
    first.join();
    second.join();
    lockpool::scoped_lock lock(&totals);
    std::cout << "two threads each added 1 to 1000: " << totals.count << " additions, sum "
              << totals.sum << '\n';
}
