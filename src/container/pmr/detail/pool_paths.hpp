// The pool engine's allocation and deallocation, inline, so that the public pool resources hold
// the whole fast path - a size class from one bit scan, then one pop from or push onto a free
// list - with no call of their own. The slow paths stay out of line (pool_resource.cpp).
#ifndef VELTRA_CONTAINER_PMR_DETAIL_POOL_PATHS_HPP
#define VELTRA_CONTAINER_PMR_DETAIL_POOL_PATHS_HPP

#include <algorithm>
#include <cstddef>
#include <new>

#include "container/pmr/detail/sizes.hpp"
#include "container/pmr/detail/upstream_blocks.hpp"
#include "veltra/container/pmr/pool_resource.hpp"

namespace veltra::container::pmr {
namespace detail {

inline constexpr std::size_t smallest_pool_block = 8;
inline constexpr std::size_t smallest_pool_block_log2 = 3;

// While a block is on a free list, its first word links to the next free block of its pool.
struct free_block {
    free_block* next;
};

// The pool for a request of at most the largest pool block.
inline std::size_t size_class(std::size_t bytes) noexcept {
    return ceil_log2(std::max(bytes, smallest_pool_block)) - smallest_pool_block_log2;
}

}  // namespace detail

//   chunks -> newest chunk -> older chunk -> ... -> null
//   free_list -> block -> block -> ... -> null  (blocks of any chunk of this pool)
struct pool_resource::block_pool {
    detail::block_header* chunks;
    detail::free_block* free_list;
    std::size_t next_blocks_per_chunk;
};

inline void* pool_resource::do_allocate(std::size_t bytes, std::size_t alignment) {
    if (pools_ == nullptr) [[unlikely]]
        return allocate_with_new_pool_array(bytes, alignment);
    if (bytes > options_.largest_pool_block) [[unlikely]]
        return allocate_large(bytes);
    const std::size_t index = detail::size_class(bytes);
    block_pool& pool = pools_[index];
    detail::free_block* const block = pool.free_list;
    if (block == nullptr) [[unlikely]]
        return allocate_from_new_chunk(pool, pool_block(index));
    pool.free_list = block->next;
    return block;
}

inline void pool_resource::do_deallocate(void* p, std::size_t bytes, std::size_t) {
    if (bytes > options_.largest_pool_block) [[unlikely]] {
        deallocate_large(p);
        return;
    }
    block_pool& pool = pools_[detail::size_class(bytes)];
    pool.free_list = new (p) detail::free_block{pool.free_list};
}

}  // namespace veltra::container::pmr

#endif  // VELTRA_CONTAINER_PMR_DETAIL_POOL_PATHS_HPP
