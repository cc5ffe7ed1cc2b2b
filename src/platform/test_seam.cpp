// The test seam: per-operation counters of failures to inject. Lock-free, so that operations
// used from signal handlers can consult it too.
#include "platform/detail/test_seam.hpp"

#include <atomic>

namespace veltra::platform {
namespace {

// Arming an operation stores an error and a result in its slot, then publishes how many calls are
// to fail; each failure taken lowers that count by one and hands the stored pair out.
// armed_operations changes only when a slot's count leaves or reaches zero, so it tallies armed
// slots, not failures still to come. Slots are indexed by enumerator value.
constexpr unsigned operation_count = static_cast<unsigned>(operation::count_);

struct armed_failure {
    std::atomic<unsigned> remaining{0};
    std::atomic<std::uint32_t> error{0};
    std::atomic<std::intptr_t> result{0};
};

constinit armed_failure armed[operation_count];

}  // namespace

namespace detail {
constinit unsigned armed_operations = 0;

// Signal-safe.
bool take_injected_failure(operation op, injected_failure& out) noexcept {
    armed_failure& slot = armed[static_cast<unsigned>(op)];
    unsigned remaining = slot.remaining.load(std::memory_order_acquire);
    do {
        if (remaining == 0)
            return false;
    } while (
        !slot.remaining.compare_exchange_weak(remaining, remaining - 1, std::memory_order_acq_rel));
    out.error = slot.error.load(std::memory_order_relaxed);
    out.result = slot.result.load(std::memory_order_relaxed);
    // remaining still holds the count before the decrement. Armed with times 2, the first call
    // sees 2 and leaves the tally alone, the second sees 1 and lowers it.
    if (remaining == 1)
        __atomic_fetch_sub(&armed_operations, 1, __ATOMIC_RELAXED);
    return true;
}
}  // namespace detail

void fail_next(operation op, std::uint32_t error, unsigned times, std::intptr_t result) noexcept {
    armed_failure& slot = armed[static_cast<unsigned>(op)];
    slot.error.store(error, std::memory_order_relaxed);
    slot.result.store(result, std::memory_order_relaxed);
    // Comes after the two stores, with release, so that a taker that acquires this count also sees
    // its error and result.
    unsigned before = slot.remaining.exchange(times, std::memory_order_release);
    if (before == 0 && times != 0)
        __atomic_fetch_add(&detail::armed_operations, 1, __ATOMIC_RELAXED);
    else if (before != 0 && times == 0)
        __atomic_fetch_sub(&detail::armed_operations, 1, __ATOMIC_RELAXED);
}

void clear_failures() noexcept {
    for (unsigned i = 0; i < operation_count; ++i)
        fail_next(static_cast<operation>(i), 0, 0);
}

}  // namespace veltra::platform
