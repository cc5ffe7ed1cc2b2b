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
#include "platform/spin_lock.hpp"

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

// mode_bits: large requests may be mapped directly. The value 7 also carries two bits that are
// never consulted: the heap lock is always used.
inline constexpr std::uint32_t mode_direct_mapping = 1;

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

// The heap lock, the process-wide lock and the lock objects: the suite's spin lock with the
// allocator's waiting policy.
inline void spin_acquire(spin_word& word) noexcept {
    platform::spin_acquire<platform::spin_then_sleep>(word);
}
inline void spin_release(spin_word& word) noexcept {
    platform::spin_release(word);
}

void init_params() noexcept;
inline void ensure_params() noexcept {
    if (__atomic_load_n(&params.params_stamp, __ATOMIC_ACQUIRE) == 0) [[unlikely]]
        init_params();
}

// Holds the heap lock for a scope.
class heap_lock_guard {
  public:
    heap_lock_guard() noexcept { spin_acquire(heap.lock_word); }
    ~heap_lock_guard() { spin_release(heap.lock_word); }
    heap_lock_guard(const heap_lock_guard&) = delete;
    heap_lock_guard& operator=(const heap_lock_guard&) = delete;
};

}  // namespace veltra::container::detail

#endif  // VELTRA_CONTAINER_HEAP_STATE_HPP
