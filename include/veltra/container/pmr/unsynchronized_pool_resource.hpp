// The pool resource for one thread at a time: every operation goes straight to its pool engine.
#ifndef VELTRA_CONTAINER_PMR_UNSYNCHRONIZED_POOL_RESOURCE_HPP
#define VELTRA_CONTAINER_PMR_UNSYNCHRONIZED_POOL_RESOURCE_HPP

#include <cstddef>

#include "veltra/container/config.hpp"
#include "veltra/container/pmr/memory_resource.hpp"
#include "veltra/container/pmr/pool_options.hpp"
#include "veltra/container/pmr/pool_resource.hpp"

namespace veltra::container::pmr {

// Requests up to options().largest_pool_block are served from per-size pools of blocks carved
// from upstream chunks; deallocated blocks stay cached for reuse until release() or destruction.
// Larger requests go to upstream directly. One thread at a time per object.
class VELTRA_CONTAINER_API unsynchronized_pool_resource : public memory_resource {
  public:
    // Without `upstream`, get_default_resource() is read once here; a given one must not be
    // null. Without `opts`, the default options.
    unsynchronized_pool_resource();
    explicit unsynchronized_pool_resource(memory_resource* upstream);
    explicit unsynchronized_pool_resource(const pool_options& opts);
    unsynchronized_pool_resource(const pool_options& opts, memory_resource* upstream);
    unsynchronized_pool_resource(const unsynchronized_pool_resource&) = delete;
    unsynchronized_pool_resource& operator=(const unsynchronized_pool_resource&) = delete;
    // Gives everything back to upstream.
    ~unsynchronized_pool_resource() override;

    // The operations of the pool engine (pool_resource.hpp).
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
};

}  // namespace veltra::container::pmr

#endif  // VELTRA_CONTAINER_PMR_UNSYNCHRONIZED_POOL_RESOURCE_HPP
