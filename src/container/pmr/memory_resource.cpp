// The memory-resource interface's anchor, the two process-wide resources and the default
// resource. The resources and the default pointer are constant-initialised, so they work before
// any initialisation code of the library or its clients runs.
#include "veltra/container/pmr/memory_resource.hpp"

#include "container/pmr/detail/throw_bad_alloc.hpp"
#include "veltra/container/heapcore.hpp"

namespace veltra::container::pmr {

// Out of line, so that the interface's virtual table and type information live in this library.
memory_resource::~memory_resource() = default;

class new_delete_resource_imp final : public memory_resource {
  public:
    constexpr new_delete_resource_imp() noexcept = default;

  protected:
    // operator new[] storage suits every fundamental type, hence every alignment up to 8.
    void* do_allocate(std::size_t bytes, std::size_t) override { return ::operator new[](bytes); }
    void do_deallocate(void* p, std::size_t, std::size_t) override { ::operator delete[](p); }
    bool do_is_equal(const memory_resource& other) const noexcept override {
        return this == &other;
    }
};

struct null_memory_resource_imp final : public memory_resource {
    constexpr null_memory_resource_imp() noexcept = default;

  protected:
    void* do_allocate(std::size_t, std::size_t) override { detail::throw_bad_alloc(); }
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const memory_resource& other) const noexcept override {
        return this == &other;
    }
};

namespace {

// Holds a process-wide resource that is never destroyed: other libraries' static destructors
// may still give storage back through it while the process ends. A resource's destruction
// releases nothing, so skipping it loses nothing.
template <class resource>
union never_destroyed {
    constexpr never_destroyed() noexcept : object() {}
    ~never_destroyed() {}
    resource object;
};

constinit never_destroyed<new_delete_resource_imp> new_delete_instance;
constinit never_destroyed<null_memory_resource_imp> null_instance;
// Read and written only under the allocator's process-wide lock.
constinit memory_resource* default_resource = &new_delete_instance.object;

}  // namespace

memory_resource* new_delete_resource() noexcept {
    return &new_delete_instance.object;
}

memory_resource* null_memory_resource() noexcept {
    return &null_instance.object;
}

memory_resource* get_default_resource() noexcept {
    if (!heapcore_global_sync_lock())
        return &new_delete_instance.object;
    memory_resource* const current = default_resource;
    heapcore_global_sync_unlock();
    return current;
}

memory_resource* set_default_resource(memory_resource* r) noexcept {
    if (!heapcore_global_sync_lock())
        return &new_delete_instance.object;
    memory_resource* const previous = default_resource;
    default_resource = r != nullptr ? r : &new_delete_instance.object;
    heapcore_global_sync_unlock();
    return previous;
}

}  // namespace veltra::container::pmr
