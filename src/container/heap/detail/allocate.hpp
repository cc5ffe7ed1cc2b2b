// The core algorithms on chunks and bins: allocation, free with merging, the merge-and-bin step
// for chunks given back by the resizing operations, and aligned allocation. All but
// aligned_allocate expect the heap lock to be held.
#ifndef VELTRA_CONTAINER_HEAP_DETAIL_ALLOCATE_HPP
#define VELTRA_CONTAINER_HEAP_DETAIL_ALLOCATE_HPP

#include "container/heap/detail/system_memory.hpp"

namespace veltra::container::detail {

// A block of at least `bytes` usable bytes, or null.
void* allocate_unlocked(std::size_t bytes,
                        direct_mapping direct = direct_mapping::allowed) noexcept;
// Frees a block (null: nothing) and takes its chunk size off in_use_counter.
void release_unlocked(void* block) noexcept;
// Merges a chunk that a resizing operation gives back with its free neighbours and bins it;
// no trimming, no countdown, no change to in_use_counter.
void recycle_chunk(chunk* p, std::size_t size) noexcept;
// A block whose user address is a multiple of `alignment` (made a power of two of at least
// the smallest chunk), or null. Takes the heap lock itself; leaves in_use_counter alone.
void* aligned_allocate(std::size_t bytes, std::size_t alignment) noexcept;

}  // namespace veltra::container::detail

#endif  // VELTRA_CONTAINER_HEAP_DETAIL_ALLOCATE_HPP
