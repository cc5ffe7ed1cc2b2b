// A lock object: a spin word in a heap block of its own (heapcore_sync_create). Taking and
// releasing one is inline, for the exported entry points and for the library's synchronized pool
// resource, which takes its lock object around every allocation and deallocation: there two
// calls through the exported symbols would cost as much as the lock itself.
#ifndef VELTRA_CONTAINER_HEAP_DETAIL_LOCK_OBJECT_HPP
#define VELTRA_CONTAINER_HEAP_DETAIL_LOCK_OBJECT_HPP

#include "container/heap/detail/state.hpp"

namespace veltra::container::detail {

inline spin_word& lock_word_of(void* sync) noexcept {
    return *static_cast<spin_word*>(sync);
}

// Acquisition never fails: it waits.
inline void acquire_lock_object(void* sync) noexcept {
    spin_acquire(lock_word_of(sync));
}

// One attempt without waiting (see platform::spin_try_acquire): true when the lock is now held.
inline bool try_acquire_lock_object(void* sync) noexcept {
    return platform::spin_try_acquire(lock_word_of(sync));
}

inline void release_lock_object(void* sync) noexcept {
    spin_release(lock_word_of(sync));
}

}  // namespace veltra::container::detail

#endif  // VELTRA_CONTAINER_HEAP_DETAIL_LOCK_OBJECT_HPP
