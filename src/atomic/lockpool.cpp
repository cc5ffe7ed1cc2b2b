// The lock pool: 41 spin locks of a cache line each, zero-filled when the library is loaded
// (constant-initialised: no code runs to set it up), and the thread and signal fences.
#include "veltra/atomic/lockpool.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/spin_lock.hpp"

namespace veltra::atomics::detail {
namespace {

constexpr std::uint32_t slot_count = 41;
constexpr std::size_t slot_size = 64;

// A slot is a cache line of its own: its first byte is the lock (0 free, 1 held), the other 63
// bytes keep every other lock off the line.
struct alignas(slot_size) slot {
    unsigned char lock;
};
static_assert(sizeof(slot) == slot_size);

constinit slot pool[slot_count] = {};

std::uint32_t slot_index(const volatile void* addr) noexcept {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(addr)) % slot_count;
}

}  // namespace

// The suite's spin lock; its waiters never sleep.
lockpool::scoped_lock::scoped_lock(const volatile void* addr) noexcept
    : lock_(&pool[slot_index(addr)].lock) {
    platform::spin_acquire<platform::spin_only>(*lock_);
}

lockpool::scoped_lock::~scoped_lock() {
    platform::spin_release(*lock_);
}

void lockpool::thread_fence() noexcept {
#if defined(__i386__) || defined(__x86_64__)
    // Every locked instruction is a full barrier on x86, and cheaper than mfence; an exchange
    // with memory is always locked. The word is on our own stack, so no shared line is touched.
    unsigned int value = 0;
    unsigned int stack_word = 0;
    __asm__ __volatile__("xchgl %0, %1" : "+r"(value), "+m"(stack_word) : : "memory");
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

void lockpool::signal_fence() noexcept {
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace veltra::atomics::detail
