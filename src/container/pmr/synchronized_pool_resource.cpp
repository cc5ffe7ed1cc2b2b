// The thread-safe pool resource: every allocation and deallocation runs the pool engine under
// one lock object of the allocator, created on the first allocation. The lock object is taken
// and released as heapcore_sync_lock and heapcore_sync_unlock do, inline, and the pool engine's
// fast paths are inline too: an uncontended allocation or deallocation makes no call.
#include "veltra/container/pmr/synchronized_pool_resource.hpp"

#include "container/heap/detail/lock_object.hpp"
#include "container/pmr/detail/pool_paths.hpp"
#include "container/pmr/detail/throw_bad_alloc.hpp"
#include "veltra/container/heapcore.hpp"

namespace veltra::container::pmr {
namespace {

static_assert(sizeof(std::atomic<void*>) == sizeof(void*));

// Gives a resource that had no lock one. Threads making their first allocations at once may each
// build a lock object; one compare-and-exchange publishes exactly one of them, and the others
// destroy theirs and use it. No other lock is taken, so a caller may hold any lock of the
// allocator, its process-wide one included. Out of line, so that do_allocate's fast path saves
// no registers.
[[gnu::noinline]] void* create_lock(std::atomic<void*>& lock) {
    void* const created = heapcore_sync_create();
    if (created == nullptr)
        detail::throw_bad_alloc();
    void* published = nullptr;
    // Release: a thread that sees the handle also sees the initialised lock word. Acquire on
    // failure: the same for the winner's handle.
    if (lock.compare_exchange_strong(published, created, std::memory_order_acq_rel,
                                     std::memory_order_acquire))
        return created;
    heapcore_sync_destroy(created);
    return published;
}

// Holds a taken lock object until the end of the scope, also when the pool operation throws.
// Taking it cannot fail: it waits.
class held_lock {
  public:
    explicit held_lock(void* lock) noexcept : lock_(lock) {
        container::detail::acquire_lock_object(lock_);
    }
    held_lock(const held_lock&) = delete;
    held_lock& operator=(const held_lock&) = delete;
    ~held_lock() { container::detail::release_lock_object(lock_); }

  private:
    void* lock_;
};

}  // namespace

synchronized_pool_resource::synchronized_pool_resource() = default;

synchronized_pool_resource::synchronized_pool_resource(memory_resource* upstream)
    : pool_(upstream) {}

synchronized_pool_resource::synchronized_pool_resource(const pool_options& opts) : pool_(opts) {}

synchronized_pool_resource::synchronized_pool_resource(const pool_options& opts,
                                                       memory_resource* upstream)
    : pool_(opts, upstream) {}

// The lock goes first; the pool member then gives its storage back.
synchronized_pool_resource::~synchronized_pool_resource() {
    if (void* const lock = lock_.load(std::memory_order_relaxed))
        heapcore_sync_destroy(lock);
}

void synchronized_pool_resource::release() noexcept {
    // Without a lock nothing was ever allocated.
    if (lock_.load(std::memory_order_relaxed) != nullptr)
        pool_.release();
}

memory_resource* synchronized_pool_resource::upstream_resource() const noexcept {
    return pool_.upstream_resource();
}

pool_options synchronized_pool_resource::options() const noexcept {
    return pool_.options();
}

std::size_t synchronized_pool_resource::pool_count() const noexcept {
    return pool_.pool_count();
}

std::size_t synchronized_pool_resource::pool_index(std::size_t bytes) const noexcept {
    return pool_.pool_index(bytes);
}

std::size_t synchronized_pool_resource::pool_block(std::size_t pool_idx) const noexcept {
    return pool_.pool_block(pool_idx);
}

std::size_t synchronized_pool_resource::pool_cached_blocks(std::size_t pool_idx) const noexcept {
    return pool_.pool_cached_blocks(pool_idx);
}

std::size_t synchronized_pool_resource::pool_next_blocks_per_chunk(
    std::size_t pool_idx) const noexcept {
    return pool_.pool_next_blocks_per_chunk(pool_idx);
}

void* synchronized_pool_resource::do_allocate(std::size_t bytes, std::size_t alignment) {
    void* lock = lock_.load(std::memory_order_acquire);
    if (lock == nullptr) [[unlikely]]
        lock = create_lock(lock_);
    const held_lock held(lock);
    return pool_.do_allocate(bytes, alignment);
}

// `p` came from an earlier allocation, so the lock exists.
void synchronized_pool_resource::do_deallocate(void* p, std::size_t bytes, std::size_t alignment) {
    const held_lock held(lock_.load(std::memory_order_acquire));
    pool_.do_deallocate(p, bytes, alignment);
}

bool synchronized_pool_resource::do_is_equal(const memory_resource& other) const noexcept {
    return this == &other;
}

}  // namespace veltra::container::pmr
