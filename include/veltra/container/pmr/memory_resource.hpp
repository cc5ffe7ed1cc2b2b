// The polymorphic memory-resource interface through which containers obtain raw storage without
// knowing where it comes from, and the process-wide resources: new/delete, null and the default.
#ifndef VELTRA_CONTAINER_PMR_MEMORY_RESOURCE_HPP
#define VELTRA_CONTAINER_PMR_MEMORY_RESOURCE_HPP

#include <cstddef>

#include "veltra/container/config.hpp"

namespace veltra::container::pmr {

// The largest alignment the resources of this library support, and the one they always ask
// their upstream resource for.
inline constexpr std::size_t max_alignment = 8;

// Abstract source of storage. A resource reports a failure to provide storage it detects itself
// with std::bad_alloc (message "bad allocation"); exceptions of an upstream resource or of the
// global operators pass through unchanged. Whether an object may be used by several threads at
// once is stated by each resource.
class VELTRA_CONTAINER_API memory_resource {
  public:
    virtual ~memory_resource();

    // Storage for at least `bytes` bytes aligned to `alignment` (a power of two); the forwarders
    // add nothing to the virtual operations they call.
    [[nodiscard]] void* allocate(std::size_t bytes, std::size_t alignment = max_alignment) {
        return do_allocate(bytes, alignment);
    }
    // Gives back `p`, obtained from this resource (or one equal to it) with the same `bytes`
    // and `alignment`.
    void deallocate(void* p, std::size_t bytes, std::size_t alignment = max_alignment) {
        do_deallocate(p, bytes, alignment);
    }
    // Whether storage from `other` may be given back through this resource and the reverse.
    bool is_equal(const memory_resource& other) const noexcept { return do_is_equal(other); }

  protected:
    virtual void* do_allocate(std::size_t bytes, std::size_t alignment) = 0;
    virtual void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) = 0;
    virtual bool do_is_equal(const memory_resource& other) const noexcept = 0;
};

// The resource that passes every request to the global array operators new[] and delete[]
// (alignment ignored: their storage suits every fundamental type). Always the same object,
// usable before any initialisation code runs and from any number of threads.
VELTRA_CONTAINER_API memory_resource* new_delete_resource() noexcept;

// The resource that refuses every request with std::bad_alloc and ignores every deallocation.
// Always the same object, usable before any initialisation code runs and from any thread.
VELTRA_CONTAINER_API memory_resource* null_memory_resource() noexcept;

// The process-wide default resource, initially new_delete_resource(); never null. Read under the
// allocator's process-wide lock; if that lock cannot be taken the answer is new_delete_resource().
VELTRA_CONTAINER_API memory_resource* get_default_resource() noexcept;

// Installs `r` (new_delete_resource() when null) as the default resource under the allocator's
// process-wide lock and returns the previous one; if the lock cannot be taken, installs nothing
// and returns new_delete_resource(). The caller keeps `r` alive while it is installed and while
// any resource built over it lives.
VELTRA_CONTAINER_API memory_resource* set_default_resource(memory_resource* r) noexcept;

}  // namespace veltra::container::pmr

#endif  // VELTRA_CONTAINER_PMR_MEMORY_RESOURCE_HPP
