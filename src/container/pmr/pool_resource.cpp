// The pool engine. A pool request that finds a cached block is one unlink from the front of a
// singly linked list (detail/pool_paths.hpp); upstream is called once per chunk, and chunks
// double in blocks, pool by pool, up to the chunk block limit.
#include "veltra/container/pmr/pool_resource.hpp"

#include <algorithm>
#include <bit>
#include <new>

#include "container/pmr/detail/pool_paths.hpp"
#include "container/pmr/detail/sizes.hpp"
#include "container/pmr/detail/throw_bad_alloc.hpp"
#include "container/pmr/detail/upstream_blocks.hpp"

namespace veltra::container::pmr {
namespace {

using detail::free_block;
using detail::smallest_pool_block;
using detail::smallest_pool_block_log2;

constexpr std::size_t default_chunk_block_limit = 32;     // also the largest limit
constexpr std::size_t default_largest_pool_block = 4096;  // also the largest pool block

// A chunk of the most blocks of the largest size always fits in a size: the block count of a
// chunk needs no cap from the size range (the total is still checked like every upstream block).
static_assert(default_chunk_block_limit <=
              detail::largest_usable_size / default_largest_pool_block);

pool_options normalised(pool_options opts) noexcept {
    if (opts.chunk_block_limit == 0 || opts.chunk_block_limit > default_chunk_block_limit)
        opts.chunk_block_limit = default_chunk_block_limit;
    if (opts.largest_pool_block == 0 || opts.largest_pool_block > default_largest_pool_block)
        opts.largest_pool_block = default_largest_pool_block;
    else if (opts.largest_pool_block < smallest_pool_block)
        opts.largest_pool_block = smallest_pool_block;
    opts.largest_pool_block = std::bit_ceil(opts.largest_pool_block);
    return opts;
}

}  // namespace

//   +------+----------+------------+--------+----------------------+
//   | next | previous | total size | unused | the client's bytes   |
//   +------+----------+------------+--------+----------------------+
//   ^ from upstream                         ^ handed out; total size = bytes + header
struct pool_resource::large_block {
    list_links links;  // first, so that a list entry is its block
    std::size_t total_size;
    std::size_t unused;
};

pool_resource::pool_resource(const pool_options& opts, memory_resource* upstream)
    : options_(normalised(opts)),
      upstream_(upstream),
      large_blocks_{&large_blocks_, &large_blocks_} {}

pool_resource::pool_resource() : pool_resource(pool_options{}, get_default_resource()) {}

pool_resource::pool_resource(memory_resource* upstream) : pool_resource(pool_options{}, upstream) {}

pool_resource::pool_resource(const pool_options& opts)
    : pool_resource(opts, get_default_resource()) {}

pool_resource::~pool_resource() {
    release();
    if (pools_ != nullptr)
        upstream_->deallocate(pools_, pool_count_ * sizeof(block_pool), max_alignment);
}

void* pool_resource::do_allocate(std::size_t bytes, std::size_t) {
    if (void* const block = allocate_cached(bytes))
        return block;
    if (pools_ == nullptr)
        create_pool_array();
    if (bytes > options_.largest_pool_block)
        return allocate_large(bytes);
    const std::size_t index = detail::size_class(bytes);
    return allocate_from_new_chunk(pools_[index], pool_block(index));
}

void pool_resource::do_deallocate(void* p, std::size_t bytes, std::size_t) {
    if (!deallocate_to_pool(p, bytes))
        deallocate_large(p);
}

bool pool_resource::do_is_equal(const memory_resource&) const noexcept {
    return false;
}

void pool_resource::release() noexcept {
    for (list_links* link = large_blocks_.next; link != &large_blocks_;) {
        list_links* const next = link->next;
        auto* const block = reinterpret_cast<large_block*>(link);
        upstream_->deallocate(block, block->total_size, max_alignment);
        link = next;
    }
    large_blocks_ = {&large_blocks_, &large_blocks_};
    for (std::size_t i = 0; i < pool_count_; ++i) {
        block_pool& pool = pools_[i];
        pool.free_list = nullptr;
        detail::release_upstream_blocks(pool.chunks, *upstream_);
        pool.next_blocks_per_chunk = 1;
    }
}

std::size_t pool_resource::pool_count() const noexcept {
    if (pools_ != nullptr)
        return pool_count_;
    return detail::ceil_log2(options_.largest_pool_block) - (smallest_pool_block_log2 - 1);
}

std::size_t pool_resource::pool_index(std::size_t bytes) const noexcept {
    return bytes > options_.largest_pool_block ? pool_count() : detail::size_class(bytes);
}

std::size_t pool_resource::pool_cached_blocks(std::size_t pool_idx) const noexcept {
    if (pools_ == nullptr || pool_idx >= pool_count_)
        return 0;
    std::size_t count = 0;
    for (const free_block* block = pools_[pool_idx].free_list; block != nullptr;
         block = block->next)
        ++count;
    return count;
}

std::size_t pool_resource::pool_next_blocks_per_chunk(std::size_t pool_idx) const noexcept {
    if (pools_ == nullptr || pool_idx >= pool_count_)
        return 1;
    return pools_[pool_idx].next_blocks_per_chunk;
}

void pool_resource::create_pool_array() {
    // A record is three words.
    static_assert(sizeof(block_pool) == 3 * detail::word_size);
    static_assert(detail::word_size != 4 || sizeof(block_pool) == 12);
    const std::size_t count = pool_count();
    void* const storage = upstream_->allocate(count * sizeof(block_pool), max_alignment);
    pools_ = static_cast<block_pool*>(storage);
    for (std::size_t i = 0; i < count; ++i)
        new (&pools_[i]) block_pool{nullptr, nullptr, 1};
    pool_count_ = count;
}

// Called with an empty free list. The chunk's blocks are pushed from the lowest address to the
// highest, so the block at the highest address is handed out first.
void* pool_resource::allocate_from_new_chunk(block_pool& pool, std::size_t block_size) {
    const std::size_t limit = options_.chunk_block_limit;
    const std::size_t blocks = std::min(limit, pool.next_blocks_per_chunk);
    auto* const first = static_cast<char*>(
        detail::push_upstream_block(pool.chunks, *upstream_, blocks * block_size));
    for (std::size_t i = 0; i < blocks; ++i)
        pool.free_list = new (first + i * block_size) free_block{pool.free_list};
    pool.next_blocks_per_chunk = limit / 2 >= blocks ? 2 * blocks : limit;
    free_block* const block = pool.free_list;
    pool.free_list = block->next;
    return block;
}

void* pool_resource::allocate_large(std::size_t bytes) {
    static_assert(sizeof(large_block) == detail::large_block_header_size);
    if (bytes > detail::largest_large_request)
        detail::throw_bad_alloc();
    const std::size_t total_size = bytes + detail::large_block_header_size;
    void* const storage = upstream_->allocate(total_size, max_alignment);
    auto* const block =
        new (storage) large_block{{large_blocks_.next, &large_blocks_}, total_size, 0};
    large_blocks_.next->previous = &block->links;
    large_blocks_.next = &block->links;
    return block + 1;
}

void pool_resource::deallocate_large(void* p) noexcept {
    auto* const block = static_cast<large_block*>(p) - 1;
    block->links.previous->next = block->links.next;
    block->links.next->previous = block->links.previous;
    upstream_->deallocate(block, block->total_size, max_alignment);
}

}  // namespace veltra::container::pmr
