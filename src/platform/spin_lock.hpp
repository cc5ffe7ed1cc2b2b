// The suite's one spin lock: a lock word of 0 (free) or 1 (held), no owner, no recursion, no
// queue. Used by the heap lock, the process-wide lock and the lock objects of the container
// library, by the lock pool of the atomic library, and by the platform's lock over the trap
// handlers' installation. Header-only, so each library keeps its locks inline and private.
//
// Acquiring. While the process has a single thread (glibc's __libc_single_threaded), no other
// thread can hold or race for the word, so a plain check and store acquires it; an atomic
// exchange (~13 ns) is only needed once a second thread has existed. The cases that matter:
// - A thread created while the lock is held. pthread_create clears __libc_single_threaded before
//   the new thread runs, and everything the creator did before the call, the store of 1
//   included, happens before the new thread starts. So the new thread takes the exchange path,
//   finds the word held and waits for the creator's release store.
// - A thread ending. glibc never sets the flag back, so the process stays on the exchange path;
//   were it set back, that would happen only after a join, which orders the ended thread's
//   release before the joiner's next acquisition.
// - fork. The child has one thread, the forking one, and every word reads as it did in the
//   parent at the fork: a lock held by the forking thread (the heap's fork handlers take theirs
//   on purpose) is released by it as usual; one held by a thread the child does not have stays
//   held, exactly as with the exchange.
// - A signal handler that takes a lock on the thread it interrupted. If it interrupts after the
//   store, it finds the word held and waits forever, as it would with the exchange. If it
//   interrupts between the check and the store, it takes and releases the lock completely
//   before the interrupted code stores 1. The compiler barrier after the store keeps the
//   critical section's accesses from moving above it, where a handler could see them unlocked.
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

#if !defined(_WIN32)
#include <sys/single_threaded.h>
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

// Whether the process has one thread, as the C library knows it; Windows keeps no such record,
// so there the lock always takes the atomic path.
inline bool process_is_single_threaded() noexcept {
#if defined(_WIN32)
    return false;
#else
    return __libc_single_threaded;
#endif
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
