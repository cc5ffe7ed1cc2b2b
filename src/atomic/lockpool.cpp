// The lock pool: 41 spin locks of a cache line each, zero-filled when the library is loaded
// (constant-initialised: no code runs to set it up), and the thread and signal fences.
#include "veltra/atomic/lockpool.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>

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

void spin_wait_hint() noexcept {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

// Kept out of line: the uncontended lock is one exchange.
[[gnu::noinline, gnu::cold]] void wait_and_lock(std::atomic_ref<unsigned char> lock) noexcept {
    do {
        // Waiters only read the byte, so the line stays shared until the holder's release
        // store, and they retry the exchange only once it reads free.
        do {
            spin_wait_hint();
        } while (lock.load(std::memory_order_relaxed) != 0);
    } while (lock.exchange(1, std::memory_order_acquire) != 0);
}

}  // namespace

lockpool::scoped_lock::scoped_lock(const volatile void* addr) noexcept
    : lock_(&pool[slot_index(addr)].lock) {
    const std::atomic_ref<unsigned char> lock(*lock_);
    if (lock.exchange(1, std::memory_order_acquire) != 0) [[unlikely]]
        wait_and_lock(lock);
}

lockpool::scoped_lock::~scoped_lock() {
    std::atomic_ref<unsigned char>(*lock_).store(0, std::memory_order_release);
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
