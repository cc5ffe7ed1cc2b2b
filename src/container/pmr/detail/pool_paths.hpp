// The pool engine's fast paths, inline, so that the public pool resources hold them with no
// call: a size class from one bit scan, then one pop from or push onto a free list. Everything
// else is do_allocate and do_deallocate (pool_resource.cpp).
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

inline void* pool_resource::allocate_cached(std::size_t bytes) noexcept {
    if (pools_ == nullptr || bytes > options_.largest_pool_block) [[unlikely]]
        return nullptr;
    block_pool& pool = pools_[detail::size_class(bytes)];
    detail::free_block* const block = pool.free_list;
    if (block != nullptr) [[likely]]
        pool.free_list = block->next;
    return block;
}

inline bool pool_resource::deallocate_to_pool(void* p, std::size_t bytes) noexcept {
    if (bytes > options_.largest_pool_block) [[unlikely]]
        return false;
    block_pool& pool = pools_[detail::size_class(bytes)];
    pool.free_list = new (p) detail::free_block{pool.free_list};
    return true;
}

}  // namespace veltra::container::pmr

#endif  // VELTRA_CONTAINER_PMR_DETAIL_POOL_PATHS_HPP
