// The memory-resource interface's anchor, the two process-wide resources and the default
// resource. The resources and the default pointer are constants or constant-initialised, so they
// work before any initialisation code of the library or its clients runs, and this file has no
// initialisation code at all.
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

// Holds a process-wide resource as a constant: built at compile time, so usable before any
// initialisation code runs, with no destructor to register at load time and none ever run, so
// that other libraries' static destructors may still use it while the process ends. The spare
// member makes the holder a literal type.
template <class resource>
union never_destroyed {
    constexpr never_destroyed() noexcept : object() {}
    constexpr ~never_destroyed() {}
    char spare;
    resource object;
};

// Clang 14 counts a union as a literal type only when every member is one, so there the holders
// are constant-initialised constants whose destruction it is told to leave out.
#if defined(__clang__)
#define VELTRA_PMR_RESOURCE_CONSTANT [[clang::no_destroy]] constinit const
#else
#define VELTRA_PMR_RESOURCE_CONSTANT constexpr
#endif
VELTRA_PMR_RESOURCE_CONSTANT never_destroyed<new_delete_resource_imp> new_delete_instance;
VELTRA_PMR_RESOURCE_CONSTANT never_destroyed<null_memory_resource_imp> null_instance;
#undef VELTRA_PMR_RESOURCE_CONSTANT

// The resources have no state: handing them out as modifiable objects modifies nothing.
constexpr memory_resource* new_delete_object =
    const_cast<new_delete_resource_imp*>(&new_delete_instance.object);
constexpr memory_resource* null_object =
    const_cast<null_memory_resource_imp*>(&null_instance.object);

// Read and written only under the allocator's process-wide lock.
constinit memory_resource* default_resource = new_delete_object;

}  // namespace

memory_resource* new_delete_resource() noexcept {
    return new_delete_object;
}

memory_resource* null_memory_resource() noexcept {
    return null_object;
}

memory_resource* get_default_resource() noexcept {
    if (!heapcore_global_sync_lock())
        return new_delete_object;
    memory_resource* const current = default_resource;
    heapcore_global_sync_unlock();
    return current;
}

memory_resource* set_default_resource(memory_resource* r) noexcept {
    if (!heapcore_global_sync_lock())
        return new_delete_object;
    memory_resource* const previous = default_resource;
    default_resource = r != nullptr ? r : new_delete_object;
    heapcore_global_sync_unlock();
    return previous;
}

}  // namespace veltra::container::pmr
