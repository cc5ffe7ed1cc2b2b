// The lock pool behind atomic objects that the processor cannot handle natively: a fixed pool of
// spin locks chosen by the object's address, so that every operation on one object serialises
// on one lock while unrelated objects mostly use different locks; and the thread and signal
// fences. The pool is ready before any initialisation code of the process runs.
#ifndef VELTRA_ATOMIC_LOCKPOOL_HPP
#define VELTRA_ATOMIC_LOCKPOOL_HPP

#include "veltra/atomic/config.hpp"

namespace veltra::atomics::detail {

struct lockpool {
    // Holds the pool's lock for an address from construction to destruction. The lock is a
    // test-and-test-and-set spin lock: no back-off, no yielding, no fairness, not recursive.
    // Two addresses congruent modulo 41 (taken as unsigned 32-bit numbers) share a lock, so a
    // thread must never hold two scoped_lock objects at once.
    class VELTRA_ATOMIC_API scoped_lock {
      public:
        // Blocks until the lock for `addr` is held.
        explicit scoped_lock(const volatile void* addr) noexcept;
        // Releases the lock (a release store).
        ~scoped_lock();

        scoped_lock(const scoped_lock&) = delete;
        scoped_lock& operator=(const scoped_lock&) = delete;

      private:
        unsigned char* lock_;  // the lock byte of the slot held
    };

    // A full memory fence with sequentially consistent ordering. Callable at any time.
    VELTRA_ATOMIC_API static void thread_fence() noexcept;
    // A compiler-only barrier: no instruction, but no memory access moves across the call.
    // Callable at any time, also in a signal handler.
    VELTRA_ATOMIC_API static void signal_fence() noexcept;
};

}  // namespace veltra::atomics::detail

#endif  // VELTRA_ATOMIC_LOCKPOOL_HPP
