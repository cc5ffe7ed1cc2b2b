// No clock allocates on its success path: this executable counts every allocation made through
// operator new, the libraries' included.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "veltra/chrono/process_cpu_clocks.hpp"
#include "veltra/chrono/system_clocks.hpp"
#include "veltra/chrono/thread_clock.hpp"

namespace {
// Constant-initialized, so it is ready for allocations made by other static initializers before
// main().
std::atomic<long> allocations{0};
}

// malloc(0) may return null, which would be mistaken for exhausted memory, so a request for 0
// bytes asks for 1.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size != 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}
// The memory came from malloc, so both replaced forms of delete must hand it to free.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace veltra::chrono {
namespace {

template <class Clock>
void read_every_form() {
    // Built inside the counted stretch, so creating an error_code must not allocate either.
    system::error_code ec(0, system::system_category());
    (void)Clock::now();
    (void)Clock::now(ec);
    (void)Clock::now(system::throw_on_error());
}

TEST(NoAllocation, OnAnyNowSuccessPath) {
    // No clock is read beforehand to warm up, so work a clock does only on its first call counts
    // too.
    const long before = allocations.load();
    read_every_form<system_clock>();
    read_every_form<steady_clock>();
    read_every_form<process_real_cpu_clock>();
    read_every_form<process_user_cpu_clock>();
    read_every_form<process_system_cpu_clock>();
    read_every_form<process_cpu_clock>();
    read_every_form<thread_clock>();
    EXPECT_EQ(allocations.load(), before);
}

}  // namespace
}  // namespace veltra::chrono
