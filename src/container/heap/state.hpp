// The heap's process-wide records (the tuning parameters, the heap state, the in-use counter),
// its spin locks and its reaction to corruption.
//
// There is one heap. Everything in it is guarded by the heap lock, except the parameters,
// which are written once under the process-wide lock and then only by heapcore_mallopt.
#ifndef VELTRA_CONTAINER_HEAP_STATE_HPP
#define VELTRA_CONTAINER_HEAP_STATE_HPP

#include <cstddef>
#include <cstdint>

#include "container/heap/layout.hpp"

namespace veltra::container::detail {

struct heap_params {
    std::size_t params_stamp;  // non-zero once initialised; published last
    std::size_t page_bytes;
    std::size_t granularity_bytes;
    std::size_t direct_threshold_bytes;
    std::size_t trim_threshold_bytes;
    std::size_t default_mode_bits;
};

inline constexpr std::size_t default_direct_threshold = 0x40000;
inline constexpr std::size_t default_trim_threshold = 0x200000;
inline constexpr std::size_t default_mode_bits = 7;
// Frees into tree bins between two searches for empty segments (at least).
inline constexpr std::size_t release_check_rate = 4095;

// mode_bits
inline constexpr std::uint32_t mode_direct_mapping = 1;
inline constexpr std::uint32_t mode_use_lock = 2;

// 0 = free, 1 = held; no owner, no recursion, no queue.
using spin_word = std::uint32_t;

struct heap_state {
    std::uint32_t small_bin_mask;
    std::uint32_t tree_bin_mask;
    std::size_t victim_bytes;
    std::size_t top_bytes;
    char* lowest_address;
    chunk* victim_chunk;
    chunk* top_chunk;
    std::size_t trim_trigger;
    std::size_t release_countdown;
    std::size_t state_stamp;
    // Head of small bin i: a pretend chunk at word 2i, so its links are words 2i+2 and 2i+3.
    chunk* small_bin_heads[(small_bin_count + 1) * 2];
    chunk* tree_bin_roots[tree_bin_count];
    std::size_t footprint_bytes;
    std::size_t peak_footprint_bytes;
    std::uint32_t mode_bits;
    spin_word lock_word;
    segment_record first_segment;
};

extern heap_params params;
extern heap_state heap;
extern spin_word global_lock_word;
// Chunk bytes in blocks handed out through the counting entry points; heap lock held.
extern std::size_t in_use_counter;

// Ends the process without a word: heap corruption found by a run-time check, or a usage error.
[[noreturn]] void integrity_failure() noexcept;

// Every pointer met in list and tree surgery must lie at or above the lowest system address.
inline bool ok_address(const void* p) noexcept {
    return address_of(p) >= address_of(heap.lowest_address);
}

void spin_wait(spin_word& word) noexcept;

inline void spin_acquire(spin_word& word) noexcept {
    if (__atomic_exchange_n(&word, 1u, __ATOMIC_ACQUIRE) != 0) [[unlikely]]
        spin_wait(word);
}
// A release store: everything written while the lock was held is visible to the next holder
// before it can read 0. A full barrier (an exchange) would order nothing a lock user relies on
// and costs as much again as the acquisition.
inline void spin_release(spin_word& word) noexcept {
    __atomic_store_n(&word, 0u, __ATOMIC_RELEASE);
}

void init_params() noexcept;
inline void ensure_params() noexcept {
    if (__atomic_load_n(&params.params_stamp, __ATOMIC_ACQUIRE) == 0) [[unlikely]]
        init_params();
}

// Holds the heap lock (while locking is on) for a scope. The mode is read before the lock is
// held, while a batch call may be changing its other bit: both sides are atomic.
class heap_lock_guard {
  public:
    heap_lock_guard() noexcept
        : locked_((__atomic_load_n(&heap.mode_bits, __ATOMIC_RELAXED) & mode_use_lock) != 0) {
        if (locked_)
            spin_acquire(heap.lock_word);
    }
    ~heap_lock_guard() {
        if (locked_)
            spin_release(heap.lock_word);
    }
    heap_lock_guard(const heap_lock_guard&) = delete;
    heap_lock_guard& operator=(const heap_lock_guard&) = delete;

  private:
    bool locked_;
};

}  // namespace veltra::container::detail

#endif  // VELTRA_CONTAINER_HEAP_STATE_HPP
