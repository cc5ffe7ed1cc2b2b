// The container library's heap allocator: one process-wide heap of boundary-tagged chunks in
// binned free lists over segments of system memory, with in-place expansion, batch allocation,
// spin-lock objects and statistics.
//
// Every function is thread-safe: heap operations serialise on one spin lock (waiters sleep 50 ms
// after every 64 failed attempts). Nothing throws. Failure is a null pointer or 0 (success 1).
// Heap corruption met by the run-time checks, and the usage errors named below, end the process
// through abort() without a message. Sizes are in bytes; a block's usable size is its chunk size
// less one word (two words for a block mapped from the system by itself).
#ifndef VELTRA_CONTAINER_HEAPCORE_HPP
#define VELTRA_CONTAINER_HEAPCORE_HPP

#include <cstddef>
#include <cstdint>

#include "veltra/container/config.hpp"

namespace veltra::container {

// Command bits of heapcore_allocation_command; other bits are ignored.
inline constexpr std::size_t CMD_NEW_BLOCK = 0x01;      // a new block may be allocated
inline constexpr std::size_t CMD_GROW_UP = 0x02;        // the reuse block may grow upwards
inline constexpr std::size_t CMD_GROW_DOWN = 0x04;      // ... or into the free chunk below it
inline constexpr std::size_t CMD_SHRINK_COMMIT = 0x08;  // shrink the reuse block in place
inline constexpr std::size_t CMD_SHRINK_PROBE = 0x40;   // report whether it could shrink

// Result of heapcore_allocation_command.
struct veltra_cont_command_ret_impl {
    void* block;  // the resulting block, or null
    // 1 when `block` is the reuse block, grown forwards or already large enough, or a backward
    // extension of it (the old contents then lie inside it, at their old addresses); 0 for a
    // new block, any shrink result and failure.
    std::int32_t expanded_in_place;
};

// Result of heapcore_malloc_stats.
struct veltra_cont_malloc_stats_impl {
    std::size_t peak_bytes_from_system;
    std::size_t bytes_from_system;  // segments and directly mapped blocks
    std::size_t bytes_in_use;       // bytes_from_system less every free chunk and the top reserve
};

// A chain of blocks owned by the caller, threaded through the blocks: the first word of each
// block holds the address of the next. Set up an empty chain as {0, nullptr, &first_link}; the
// batch functions append to whatever it holds.
struct veltra_cont_memchain_impl {
    std::size_t block_count;
    void* first_link;  // the first block, or null
    void** last_link;  // &first_link when empty, else the first word of the last block
};

// ---- allocation and expansion

// Combines, in one locked call, growing `reuse` forwards (CMD_GROW_UP) or backwards
// (CMD_GROW_DOWN, in steps that are multiples of object_size and of the chunk alignment) to
// between limit_bytes and preferred_bytes, and allocating a new block (CMD_NEW_BLOCK) of
// preferred_bytes, else limit_bytes. Order: forward growth to anything from the limit up and
// backward growth that reaches the preferred size; a new block; backward growth that reaches the
// limit. With CMD_SHRINK_COMMIT or CMD_SHRINK_PROBE it is heapcore_shrink(reuse, preferred_bytes,
// limit_bytes, received, commit) and nothing else. The reuse block is never freed or copied.
// *received gets the usable size of the result (of the unchanged reuse block on a failed
// expansion; 0 when no expansion was tried and nothing was allocated). limit_bytes above
// preferred_bytes fails. Aborts on a reuse block that is not an in-use block of this heap, and on
// a backward expansion with a power-of-two (or 0) object_size that does not divide the target.
VELTRA_CONTAINER_API veltra_cont_command_ret_impl heapcore_allocation_command(
    std::size_t command, std::size_t object_size, std::size_t limit_bytes,
    std::size_t preferred_bytes, std::size_t* received, void* reuse) noexcept;

// A new block of at least `bytes` usable bytes (0 gives a block too), or null.
VELTRA_CONTAINER_API void* heapcore_malloc(std::size_t bytes) noexcept;
// A new block of preferred_bytes if possible, else of min_bytes; *received gets its usable size.
VELTRA_CONTAINER_API void* heapcore_alloc(std::size_t min_bytes, std::size_t preferred_bytes,
                                          std::size_t* received) noexcept;
// Frees a block of this heap; null does nothing. Aborts on a block that is not in use.
VELTRA_CONTAINER_API void heapcore_free(void* block) noexcept;
// A block whose address is a multiple of `alignment` (rounded up to a power of two), or null.
VELTRA_CONTAINER_API void* heapcore_memalign(std::size_t bytes, std::size_t alignment) noexcept;
// Grows (or trims down to max_bytes) a block where it lies to between min_bytes and max_bytes
// (min_bytes <= max_bytes); 1 and *received = its new usable size, or 0 and nothing changed.
VELTRA_CONTAINER_API int heapcore_grow(void* block, std::size_t min_bytes, std::size_t max_bytes,
                                       std::size_t* received) noexcept;
// Cuts a block where it lies to min_bytes (rounded up to a chunk), giving the tail back when
// `commit` is non-zero, or only reporting when it is 0; max_bytes bounds the arguments. 1 on
// success; *received gets the usable size the block has (or would have).
VELTRA_CONTAINER_API int heapcore_shrink(void* block, std::size_t min_bytes, std::size_t max_bytes,
                                         std::size_t* received, int commit) noexcept;

// ---- batch allocation

// Appends `count` blocks of node_bytes each to `chain`, carved from groups of group_limit blocks
// (0: groups of about 4096 bytes; SIZE_MAX: one group). 1 on success; 0 leaves the chain and the
// heap as they were.
VELTRA_CONTAINER_API int heapcore_multialloc_nodes(std::size_t count, std::size_t node_bytes,
                                                   std::size_t group_limit,
                                                   veltra_cont_memchain_impl* chain) noexcept;
// Appends `count` blocks of lengths[i] * element_bytes bytes; group_limit counts elements
// (0: groups of about 4096 bytes; SIZE_MAX: one group). As heapcore_multialloc_nodes otherwise.
VELTRA_CONTAINER_API int heapcore_multialloc_arrays(std::size_t count, const std::size_t* lengths,
                                                    std::size_t element_bytes,
                                                    std::size_t group_limit,
                                                    veltra_cont_memchain_impl* chain) noexcept;
// Frees every block of a null-terminated chain, merging neighbours first. The chain record is
// left as it was; set it up again before reuse. Aborts on a block that is not in use.
VELTRA_CONTAINER_API void heapcore_multidealloc(veltra_cont_memchain_impl* chain) noexcept;

// ---- system memory and parameters

// Gives memory above `pad` bytes of free top back to the system; 1 if anything was released.
VELTRA_CONTAINER_API int heapcore_trim(std::size_t pad) noexcept;
// Sets a parameter: -1 the trim threshold, -2 the granularity of system requests (a power of two
// of at least a page), -3 the threshold for mapping a block by itself; value -1 means no limit.
// 1 on success, 0 for an unknown parameter or a refused value. Not synchronised with the heap.
VELTRA_CONTAINER_API int heapcore_mallopt(int parameter, int value) noexcept;

// ---- lock objects and the process-wide lock (spin locks; not recursive)

// A new lock object (released), or null when the heap cannot provide its block.
VELTRA_CONTAINER_API void* heapcore_sync_create() noexcept;
// Frees a lock object whatever its state; null does nothing.
VELTRA_CONTAINER_API void heapcore_sync_destroy(void* sync) noexcept;
// Acquires a lock object; always true. The argument is not checked.
VELTRA_CONTAINER_API bool heapcore_sync_lock(void* sync) noexcept;
VELTRA_CONTAINER_API void heapcore_sync_unlock(void* sync) noexcept;
// Acquires the process-wide lock; always true. Heap operations may be made while holding it.
// A fork waits for the process-wide lock and the heap lock and releases both in the parent and
// the child: a thread must not fork while it holds the process-wide lock.
VELTRA_CONTAINER_API bool heapcore_global_sync_lock() noexcept;
VELTRA_CONTAINER_API void heapcore_global_sync_unlock() noexcept;

// ---- statistics

// Bytes currently obtained from the system (a snapshot, no lock).
VELTRA_CONTAINER_API std::size_t heapcore_footprint() noexcept;
// Chunk bytes held in counted blocks (a snapshot, no lock).
VELTRA_CONTAINER_API std::size_t heapcore_in_use_memory() noexcept;
// 1 when no counted block is held.
VELTRA_CONTAINER_API int heapcore_all_deallocated() noexcept;
// Bytes from the system less the top, every free chunk and a top reserve's worth per free chunk
// (never below 0). Walks the heap under the lock.
VELTRA_CONTAINER_API std::size_t heapcore_allocated_memory() noexcept;
// Peak and current bytes from the system and the bytes in use. Walks the heap under the lock.
VELTRA_CONTAINER_API veltra_cont_malloc_stats_impl heapcore_malloc_stats() noexcept;
// The chunk size of a block of this heap (header included); no lock, null not allowed.
VELTRA_CONTAINER_API std::size_t heapcore_chunksize(const void* block) noexcept;
// The usable size of a block of this heap; no lock, null not allowed.
VELTRA_CONTAINER_API std::size_t heapcore_size(const void* block) noexcept;
// Initialises the parameters if needed and returns 1; checks nothing.
VELTRA_CONTAINER_API int heapcore_malloc_check() noexcept;

}  // namespace veltra::container

#endif  // VELTRA_CONTAINER_HEAPCORE_HPP
