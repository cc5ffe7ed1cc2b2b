// The thread-safe pool resource: the pool engine behind one lock object of the allocator.
#ifndef VELTRA_CONTAINER_PMR_SYNCHRONIZED_POOL_RESOURCE_HPP
#define VELTRA_CONTAINER_PMR_SYNCHRONIZED_POOL_RESOURCE_HPP

#include <atomic>
#include <cstddef>

#include "veltra/container/config.hpp"
#include "veltra/container/pmr/memory_resource.hpp"
#include "veltra/container/pmr/pool_options.hpp"
#include "veltra/container/pmr/pool_resource.hpp"

namespace veltra::container::pmr {

// Serves requests like unsynchronized_pool_resource, and allocate/deallocate may be called from
// any number of threads at once: each holds the object's lock for the whole pool operation, so
// the upstream calls of one object never overlap (upstream must not call back into it). The
// lock is created on the first allocation, exactly once even when threads race to it; failing
// to create or take it is std::bad_alloc. release(), the accessors and the destructor take no
// lock: no other thread may use the object meanwhile.
class VELTRA_CONTAINER_API synchronized_pool_resource : public memory_resource {
  public:
    // Without `upstream`, get_default_resource() is read once here; a given one must not be
    // null. Without `opts`, the default options.
    synchronized_pool_resource();
    explicit synchronized_pool_resource(memory_resource* upstream);
    explicit synchronized_pool_resource(const pool_options& opts);
    synchronized_pool_resource(const pool_options& opts, memory_resource* upstream);
    synchronized_pool_resource(const synchronized_pool_resource&) = delete;
    synchronized_pool_resource& operator=(const synchronized_pool_resource&) = delete;
    // Destroys the lock, then gives everything back to upstream.
    ~synchronized_pool_resource() override;

    // The operations of the pool engine (pool_resource.hpp); release() does nothing before the
    // first allocation.
    void release() noexcept;
    memory_resource* upstream_resource() const noexcept;
    pool_options options() const noexcept;
    std::size_t pool_count() const noexcept;
    std::size_t pool_index(std::size_t bytes) const noexcept;
    std::size_t pool_block(std::size_t pool_idx) const noexcept;
    std::size_t pool_cached_blocks(std::size_t pool_idx) const noexcept;
    std::size_t pool_next_blocks_per_chunk(std::size_t pool_idx) const noexcept;

  protected:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const memory_resource& other) const noexcept override;

  private:
    pool_resource pool_;
    std::atomic<void*> lock_{nullptr};  // an allocator lock object once the first allocation ran
};

}  // namespace veltra::container::pmr

#endif  // VELTRA_CONTAINER_PMR_SYNCHRONIZED_POOL_RESOURCE_HPP
