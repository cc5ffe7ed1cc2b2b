// A memory resource for many short-lived objects given back all at once: it hands out storage by
// advancing through a buffer, never reuses what is deallocated, and takes ever larger buffers
// from its upstream resource, which get everything back only on release() or destruction.
#ifndef VELTRA_CONTAINER_PMR_MONOTONIC_BUFFER_RESOURCE_HPP
#define VELTRA_CONTAINER_PMR_MONOTONIC_BUFFER_RESOURCE_HPP

#include <cstddef>

#include "veltra/container/config.hpp"
#include "veltra/container/pmr/memory_resource.hpp"

namespace veltra::container::pmr {

namespace detail {
struct block_header;
}

// One thread at a time per object. Alignments above max_alignment are refused (std::bad_alloc);
// a buffer whose header would not fit in a size, too. Upstream's exceptions pass through.
class VELTRA_CONTAINER_API monotonic_buffer_resource : public memory_resource {
  public:
    // The usable size of the first upstream buffer, unless a constructor chooses another.
    static const std::size_t initial_next_buffer_size = 128;

    // In every constructor a null `upstream` means get_default_resource(), read once here.
    explicit monotonic_buffer_resource(memory_resource* upstream = nullptr);
    // The first upstream buffer will hold `initial_size` bytes rounded up to a power of two
    // (at least 8).
    monotonic_buffer_resource(std::size_t initial_size, memory_resource* upstream);
    // Allocates from the caller's `buffer` first; it is never given back, nor used again after
    // release(). The first upstream buffer will be the power of two above
    // max(`buffer_size`, 128).
    monotonic_buffer_resource(void* buffer, std::size_t buffer_size, memory_resource* upstream);
    monotonic_buffer_resource(const monotonic_buffer_resource&) = delete;
    monotonic_buffer_resource& operator=(const monotonic_buffer_resource&) = delete;
    // Gives every upstream buffer back.
    ~monotonic_buffer_resource() override;

    // Gives every upstream buffer back, newest first; the next allocation takes a new upstream
    // buffer of initial_next_buffer_size bytes.
    void release() noexcept;
    memory_resource* upstream_resource() const noexcept;
    // Bytes that can still be allocated from the current buffer at `alignment` (a power of two);
    // `padding` receives the bytes skipped to reach that alignment.
    std::size_t remaining_storage(std::size_t alignment, std::size_t& padding) const noexcept;
    std::size_t remaining_storage(std::size_t alignment) const noexcept;
    // Where the next allocation starts; null when there is no current buffer.
    const void* current_buffer() const noexcept;
    // Usable size of the next buffer to obtain from upstream.
    std::size_t next_buffer_size() const noexcept;

  protected:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    // Does nothing: storage is only given back all at once.
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const memory_resource& other) const noexcept override;

  private:
    // Growth rule: doubles the next buffer size, or makes it the largest size once doubling
    // would not fit.
    void increase_next_buffer() noexcept;
    // Raises the next buffer size to cover `minimum`, rounded up to a power of two unless that
    // would not fit.
    void increase_next_buffer_at_least_to(std::size_t minimum) noexcept;
    // Skips `padding` bytes and takes `bytes` from the current buffer; the caller has checked
    // that they are there.
    void* allocate_from_current(std::size_t padding, std::size_t bytes) noexcept;

    detail::block_header* buffers_ = nullptr;  // newest upstream buffer, linking to older ones
    memory_resource* upstream_;
    char* current_ = nullptr;
    std::size_t remaining_ = 0;
    std::size_t next_buffer_size_;
};

}  // namespace veltra::container::pmr

#endif  // VELTRA_CONTAINER_PMR_MONOTONIC_BUFFER_RESOURCE_HPP
