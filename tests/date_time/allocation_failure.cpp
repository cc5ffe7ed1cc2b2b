// Global operator new/delete with a countdown to one failing allocation and a live count.
#include "date_time/allocation_failure.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace veltra::test {
namespace {

// -1: disarmed; otherwise the number of allocations still to succeed.
std::atomic<long> countdown{-1};
std::atomic<long> live{0};

}  // namespace

void fail_allocation(unsigned skipped) {
    countdown.store(static_cast<long>(skipped));
}

bool disarm_allocation_failure() {
    return countdown.exchange(-1) != -1;
}

long live_allocations() {
    return live.load();
}

}  // namespace veltra::test

void* operator new(std::size_t size) {
    using veltra::test::countdown;
    long remaining = countdown.load();
    while (remaining >= 0 && !countdown.compare_exchange_weak(remaining, remaining - 1)) {
    }
    if (remaining == 0)
        throw std::bad_alloc();
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr)
        throw std::bad_alloc();
    ++veltra::test::live;
    return memory;
}

void operator delete(void* memory) noexcept {
    if (memory == nullptr)
        return;
    --veltra::test::live;
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    operator delete(memory);
}
