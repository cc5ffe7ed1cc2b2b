// The lock pool: a record too wide for the processor's atomic instructions, updated by four
// threads, each update under the pool's lock for the record's address.
#include <cstdio>
#include <thread>
#include <vector>

#include "veltra/atomic/lockpool.hpp"

using veltra::atomics::detail::lockpool;

namespace {
struct totals {
    long long count = 0;
    long long sum = 0;
};
}  // namespace

int main() {
    totals shared;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 1; i <= 10000; ++i) {
                // One lock at a time: two addresses may share a lock.
                lockpool::scoped_lock lock(&shared);
                ++shared.count;
                shared.sum += i;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // Joining the threads made their updates visible here.
    const bool passed = shared.count == 40000 && shared.sum == 4 * 50005000LL;
    std::printf("%lld updates, sum %lld: %s\n", shared.count, shared.sum,
                passed ? "none lost" : "check failed: updates were lost");
    return passed ? 0 : 1;
}
