// Whether the process has a single thread, for the spin lock's shortcut (spin_lock.hpp): glibc's
// __libc_single_threaded. While it is set, no other thread can hold or race for a lock word, so
// a plain check and store acquires it; an atomic exchange is only needed once a second thread
// has existed. The cases that matter:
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
//   before the interrupted code stores 1.
#ifndef VELTRA_PLATFORM_LINUX_SINGLE_THREADED_HPP
#define VELTRA_PLATFORM_LINUX_SINGLE_THREADED_HPP

#include <sys/single_threaded.h>

namespace veltra::platform {

inline bool process_is_single_threaded() noexcept {
    return __libc_single_threaded;
}

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_LINUX_SINGLE_THREADED_HPP
