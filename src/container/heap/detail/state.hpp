// The heap's process-wide records (the tuning parameters, the heap state, the in-use counter),
// its spin locks and its reaction to corruption.
//
// There is one heap. Everything in it is guarded by the heap lock, except the parameters,
// which are written once under the process-wide lock and then only by heapcore_mallopt.
//
// Read or written outside the heap lock: the parameters (heapcore_mallopt writes them without
// a lock; the growth and trim paths read them under the heap lock), footprint_bytes
// (heapcore_footprint) and in_use_counter (heapcore_in_use_memory, heapcore_all_deallocated).
// Each is one aligned word, always stored with a relaxed atomic store and read outside the
// lock with a relaxed atomic load (a parameter once per use, so one computation never mixes two
// settings). That is enough: each such reader wants some value the word has held - a snapshot -
// and nothing else is published through these words. The counters are written only under the
// heap lock, so a load and a store make their updates, not a locked read-modify-write. The
// exception is params_stamp, which publishes the other parameters at initialisation: release
// store, acquire load.
#ifndef VELTRA_CONTAINER_HEAP_DETAIL_STATE_HPP
#define VELTRA_CONTAINER_HEAP_DETAIL_STATE_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "container/heap/detail/layout.hpp"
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
// Frees into tree bins between two searches for empty segments (at least).
inline constexpr std::size_t release_check_rate = 4095;

// heapcore_mallopt's parameter numbers, and its value for no limit.
inline constexpr int param_trim_threshold = -1;
inline constexpr int param_granularity = -2;
inline constexpr int param_direct_threshold = -3;
inline constexpr int param_no_limit = -1;

// mode_bits: large requests may be mapped directly. The heap lock is always used, so the
// initial value's other two bits (locking, and one without a meaning) are never consulted.
inline constexpr std::uint32_t mode_direct_mapping = 1;
inline constexpr std::uint32_t mode_locking = 2;
inline constexpr std::uint32_t mode_reserved = 4;
inline constexpr std::size_t default_mode_bits = mode_direct_mapping | mode_locking | mode_reserved;
static_assert(default_mode_bits == 7);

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

// A word that is read outside the heap lock (see the top of this file).
inline std::size_t load_shared(const std::size_t& word) noexcept {
    return std::atomic_ref<std::size_t>(const_cast<std::size_t&>(word))
        .load(std::memory_order_relaxed);
}
inline void store_shared(std::size_t& word, std::size_t value) noexcept {
    std::atomic_ref<std::size_t>(word).store(value, std::memory_order_relaxed);
}

// The counted entry points' upkeep of in_use_counter, heap lock held: a chunk of `before` bytes
// became one of `after` (0 for a block that is handed out or given back).
inline void count_in_use(std::size_t before, std::size_t after) noexcept {
    store_shared(in_use_counter, in_use_counter + after - before);
}
// Counts a block just handed out (null: nothing) and returns it.
inline void* counted(void* block) noexcept {
    if (block != nullptr)
        count_in_use(0, size_of(chunk_of(block)));
    return block;
}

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

#endif  // VELTRA_CONTAINER_HEAP_DETAIL_STATE_HPP
