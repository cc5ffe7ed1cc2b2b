// The suite's one spin lock: a lock word of 0 (free) or 1 (held), no owner, no recursion, no
// queue. Used by the heap lock, the process-wide lock and the lock objects of the container
// library, by the lock pool of the atomic library, and by the platform's lock over the trap
// handlers' installation. Header-only, so each library keeps its locks inline and private.
//
// Acquiring is an atomic exchange (~13 ns), except while the process is known to have a single
// thread (process_is_single_threaded, one definition per system): then no other thread can hold
// or race for the word, so a plain check and store acquires it. A compiler barrier after the
// store keeps the critical section's accesses from moving above it, where a signal handler on
// the same thread could see them unlocked. Windows keeps no record of a single thread, so there
// the lock always exchanges; linux/single_threaded.hpp says why the shortcut is sound on Linux.
//
// Releasing is a release store: everything written while the lock was held is visible to the
// next holder before it can read 0. A full barrier would order nothing a lock user relies on
// and cost as much again as the acquisition.
//
// Waiting. A waiter reads the word without writing it, so the line stays shared until the
// holder's release, executes the processor's spin-wait hint between reads, and retries the
// exchange only once the word reads 0. There is no fairness. The allocator's locks also sleep
// 50 ms after every 64 failed attempts (spin_then_sleep), so that a waiter on a holder that is
// not running gives the processor back; the lock pool never calls into the system
// (spin_only), its critical sections being a few instructions long.
#ifndef VELTRA_PLATFORM_SPIN_LOCK_HPP
#define VELTRA_PLATFORM_SPIN_LOCK_HPP

#if defined(_WIN32)
#include "platform/windows/single_threaded.hpp"
#else
#include "platform/linux/single_threaded.hpp"
#endif

#include <atomic>
#include <cstdint>

#include "platform/platform.hpp"

namespace veltra::platform {

struct spin_policy {
    unsigned attempts_between_sleeps;  // 0: never sleeps
    std::uint32_t sleep_ms;
};
inline constexpr spin_policy spin_only{0, 0};
inline constexpr spin_policy spin_then_sleep{64, 50};

inline void spin_wait_hint() noexcept {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

// Kept out of line: the uncontended lock is a few instructions.
template <spin_policy policy, class Word>
[[gnu::noinline, gnu::cold]] void spin_wait(Word& word) noexcept {
    const std::atomic_ref<Word> lock(word);
    unsigned failed = 0;
    for (;;) {
        if (lock.load(std::memory_order_relaxed) == 0 &&
            lock.exchange(1, std::memory_order_acquire) == 0)
            return;
        spin_wait_hint();
        if constexpr (policy.attempts_between_sleeps != 0) {
            if (++failed % policy.attempts_between_sleeps == 0)
                sleep_ex(policy.sleep_ms, false);
        }
    }
}

// One attempt, without waiting: true when the lock is now held. A caller that has a slow path
// anyway tries first, so that its fast path holds no call (the wait is one).
template <class Word>
inline bool spin_try_acquire(Word& word) noexcept {
    const std::atomic_ref<Word> lock(word);
    if (process_is_single_threaded()) {
        if (lock.load(std::memory_order_relaxed) != 0) [[unlikely]]
            return false;
        lock.store(1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        return true;
    }
    return lock.exchange(1, std::memory_order_acquire) == 0;
}

template <spin_policy policy, class Word>
inline void spin_acquire(Word& word) noexcept {
    if (!spin_try_acquire(word)) [[unlikely]]
        spin_wait<policy>(word);
}

template <class Word>
inline void spin_release(Word& word) noexcept {
    std::atomic_ref<Word>(word).store(0, std::memory_order_release);
}

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_SPIN_LOCK_HPP
