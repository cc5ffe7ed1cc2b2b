// The thread-safe pool resource: every allocation and deallocation runs the pool engine under
// one lock object of the allocator, created on the first allocation. The lock object is taken
// and released as heapcore_sync_lock and heapcore_sync_unlock do, inline, and the pool engine's
// fast paths are inline too: an uncontended allocation that finds a cached block, and the
// deallocation of a pool block, make no call.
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
// allocator, its process-wide one included.
void* create_lock(std::atomic<void*>& lock) {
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

// The slow paths, out of line so that the fast paths save no registers. The pool operation is
// the engine's own (no virtual call); the lock is released also when it throws.
[[gnu::noinline]] void* allocate_locked(std::atomic<void*>& lock_slot, pool_resource& pool,
                                        std::size_t bytes, std::size_t alignment) {
    void* lock = lock_slot.load(std::memory_order_acquire);
    if (lock == nullptr)
        lock = create_lock(lock_slot);
    const held_lock held(lock);
    return pool.pool_resource::do_allocate(bytes, alignment);
}

[[gnu::noinline]] void deallocate_locked(void* lock, pool_resource& pool, void* p,
                                         std::size_t bytes, std::size_t alignment) {
    const held_lock held(lock);
    pool.pool_resource::do_deallocate(p, bytes, alignment);
}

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

// The fast path takes a cached block under the lock without a call. Anything else - no lock
// yet, a lock held by another thread (waiting is a call), a large request, an empty pool - is
// the slow path, which takes the lock, waiting if need be, around the whole pool operation.
void* synchronized_pool_resource::do_allocate(std::size_t bytes, std::size_t alignment) {
    void* const lock = lock_.load(std::memory_order_acquire);
    if (lock != nullptr && container::detail::try_acquire_lock_object(lock)) [[likely]] {
        void* const block = pool_.allocate_cached(bytes);
        container::detail::release_lock_object(lock);
        if (block != nullptr) [[likely]]
            return block;
    }
    return allocate_locked(lock_, pool_, bytes, alignment);
}

// `p` came from an earlier allocation, so the lock exists. The fast path puts a pool block back
// without a call; a lock held by another thread, or a large block, is the slow path.
void synchronized_pool_resource::do_deallocate(void* p, std::size_t bytes, std::size_t alignment) {
    void* const lock = lock_.load(std::memory_order_acquire);
    if (container::detail::try_acquire_lock_object(lock)) [[likely]] {
        const bool pooled = pool_.deallocate_to_pool(p, bytes);
        container::detail::release_lock_object(lock);
        if (pooled) [[likely]]
            return;
    }
    deallocate_locked(lock, pool_, p, bytes, alignment);
}

bool synchronized_pool_resource::do_is_equal(const memory_resource& other) const noexcept {
    return this == &other;
}

}  // namespace veltra::container::pmr
