// The engine of the two pool resources, not exported by itself: per-size pools of equal blocks
// carved from chunks of an upstream resource, deallocated blocks kept in their pool for reuse,
// requests above the largest pool block passed to upstream and tracked until they come back.
// The public resources hold one by value, which is why it is declared here.
#ifndef VELTRA_CONTAINER_PMR_POOL_RESOURCE_HPP
#define VELTRA_CONTAINER_PMR_POOL_RESOURCE_HPP

#include <cstddef>

#include "veltra/container/pmr/memory_resource.hpp"
#include "veltra/container/pmr/pool_options.hpp"

namespace veltra::container::pmr {

// Pool i holds blocks of 8 << i bytes, from 8 up to largest_pool_block. Every block handed out
// is aligned to 8 (the alignment argument is not examined). Takes no lock: one thread at a time.
class pool_resource {
  public:
    // A given `upstream` must not be null (the caller's duty); without one, get_default_resource()
    // is read once here. The options are normalised (see pool_options).
    pool_resource(const pool_options& opts, memory_resource* upstream);
    pool_resource();
    explicit pool_resource(memory_resource* upstream);
    explicit pool_resource(const pool_options& opts);
    pool_resource(const pool_resource&) = delete;
    pool_resource& operator=(const pool_resource&) = delete;
    // release(), then gives the pool array back.
    virtual ~pool_resource();

    // Throws std::bad_alloc for a large request whose header would not fit in a size; upstream's
    // exceptions pass through, leaving the pools and the large-block list as they were.
    virtual void* do_allocate(std::size_t bytes, std::size_t alignment);
    // `p` must come from do_allocate with the same `bytes`. A pool block stays cached in its
    // pool; a large block goes back to upstream at once.
    virtual void do_deallocate(void* p, std::size_t bytes, std::size_t alignment);

    // The fast paths of do_allocate and do_deallocate, which make no call. Defined inline in the
    // library's own sources, so that the public resources hold them and call do_allocate or
    // do_deallocate only when they fail. A cached block of the pool serving `bytes`, or null
    // when the request needs more (no pool array yet, a large request, an empty pool):
    inline void* allocate_cached(std::size_t bytes) noexcept;
    // Puts `p` back in its pool; false, doing nothing, for a large block.
    inline bool deallocate_to_pool(void* p, std::size_t bytes) noexcept;
    // False: no memory_resource is a pool_resource.
    virtual bool do_is_equal(const memory_resource& other) const noexcept;

    // Gives every chunk and large block back to upstream; every pool starts again at one block
    // per chunk. The pool array stays.
    void release() noexcept;
    pool_options options() const noexcept { return options_; }
    memory_resource* upstream_resource() const noexcept { return upstream_; }
    // The number of pools (also before the pool array exists).
    std::size_t pool_count() const noexcept;
    // The pool serving `bytes`, or pool_count() when `bytes` goes to upstream directly.
    std::size_t pool_index(std::size_t bytes) const noexcept;
    // The block size of pool `pool_idx`; no range check.
    std::size_t pool_block(std::size_t pool_idx) const noexcept {
        return std::size_t{8} << pool_idx;
    }
    // Blocks on that pool's free list (a walk); 0 for a pool that does not exist.
    std::size_t pool_cached_blocks(std::size_t pool_idx) const noexcept;
    // Blocks the next chunk of that pool will hold; 1 for a pool that does not exist.
    std::size_t pool_next_blocks_per_chunk(std::size_t pool_idx) const noexcept;

  private:
    struct block_pool;
    struct large_block;
    // Links of the circular large-block list; the list head is a member, so the list is empty
    // when both links point at it.
    struct list_links {
        list_links* next;
        list_links* previous;
    };

    void create_pool_array();
    void* allocate_from_new_chunk(block_pool& pool, std::size_t block_size);
    void* allocate_large(std::size_t bytes);
    void deallocate_large(void* p) noexcept;

    pool_options options_;
    memory_resource* upstream_;
    list_links large_blocks_;
    block_pool* pools_ = nullptr;
    std::size_t pool_count_ = 0;
};

}  // namespace veltra::container::pmr

#endif  // VELTRA_CONTAINER_PMR_POOL_RESOURCE_HPP
