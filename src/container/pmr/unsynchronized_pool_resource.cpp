// The pool resource for one thread at a time: a plain forwarder to its pool engine, whose fast
// paths it inlines.
#include "veltra/container/pmr/unsynchronized_pool_resource.hpp"

#include "container/pmr/detail/pool_paths.hpp"

namespace veltra::container::pmr {

// Passes each call to the pool engine in pool_ and takes no lock, so callers must keep two threads
// from using one resource at the same time. Allocation and deallocation each try an inline path
// first and fall back to the engine's full operation when that path declines.
unsynchronized_pool_resource::unsynchronized_pool_resource() = default;

unsynchronized_pool_resource::unsynchronized_pool_resource(memory_resource* upstream)
    : pool_(upstream) {}

unsynchronized_pool_resource::unsynchronized_pool_resource(const pool_options& opts)
    : pool_(opts) {}

unsynchronized_pool_resource::unsynchronized_pool_resource(const pool_options& opts,
                                                           memory_resource* upstream)
    : pool_(opts, upstream) {}

unsynchronized_pool_resource::~unsynchronized_pool_resource() = default;

void unsynchronized_pool_resource::release() noexcept {
    pool_.release();
}

memory_resource* unsynchronized_pool_resource::upstream_resource() const noexcept {
    return pool_.upstream_resource();
}

pool_options unsynchronized_pool_resource::options() const noexcept {
    return pool_.options();
}

std::size_t unsynchronized_pool_resource::pool_count() const noexcept {
    return pool_.pool_count();
}

std::size_t unsynchronized_pool_resource::pool_index(std::size_t bytes) const noexcept {
    return pool_.pool_index(bytes);
}

std::size_t unsynchronized_pool_resource::pool_block(std::size_t pool_idx) const noexcept {
    return pool_.pool_block(pool_idx);
}

std::size_t unsynchronized_pool_resource::pool_cached_blocks(std::size_t pool_idx) const noexcept {
    return pool_.pool_cached_blocks(pool_idx);
}

std::size_t unsynchronized_pool_resource::pool_next_blocks_per_chunk(
    std::size_t pool_idx) const noexcept {
    return pool_.pool_next_blocks_per_chunk(pool_idx);
}

void* unsynchronized_pool_resource::do_allocate(std::size_t bytes, std::size_t alignment) {
    // Null here means that no cached block was taken, so the request is still unserved. The inline
    // path is given no alignment; only the full operation below receives it.
    if (void* const block = pool_.allocate_cached(bytes)) [[likely]]
        return block;
    return pool_.do_allocate(bytes, alignment);
}

void unsynchronized_pool_resource::do_deallocate(void* p, std::size_t bytes,
                                                 std::size_t alignment) {
    // False means the block did not go back to a pool and the engine must still take it. After
    // true the work is done, and a second call would return the same block twice.
    if (!pool_.deallocate_to_pool(p, bytes)) [[unlikely]]
        pool_.do_deallocate(p, bytes, alignment);
}

// Only the same object compares equal: each resource has its own pool_, so equal options and
// upstream do not make blocks interchangeable.
bool unsynchronized_pool_resource::do_is_equal(const memory_resource& other) const noexcept {
    return this == &other;
}

}  // namespace veltra::container::pmr
