// The monotonic buffer resource. An allocation that fits is a rounding, an addition and two
// stores; upstream is called once per buffer, and buffers double in size.
#include "veltra/container/pmr/monotonic_buffer_resource.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "container/pmr/detail/sizes.hpp"
#include "container/pmr/detail/throw_bad_alloc.hpp"
#include "container/pmr/detail/upstream_blocks.hpp"

namespace veltra::container::pmr {
namespace {

// The fast path, shared by do_allocate and the exported members of the same meaning. It is
// file-local so that do_allocate inlines it: the exported members are reached through the
// symbol table, even from inside the library.

// Bytes from `position` to the next multiple of `alignment` (a power of two); 0 for null. The
// distance to that multiple is the negated address modulo the alignment.
inline std::size_t padding_for(const char* position, std::size_t alignment) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(position);
    return (0 - address) & (alignment - 1);
}

inline std::size_t storage_after(std::size_t remaining, std::size_t padding) noexcept {
    return remaining > padding ? remaining - padding : 0;
}

inline void* take_from_current(char*& current, std::size_t& remaining, std::size_t padding,
                               std::size_t bytes) noexcept {
    char* const result = current + padding;
    current = result + bytes;
    remaining -= padding + bytes;
    return result;
}

// Growth rule: doubles the size, or makes it the largest size once doubling would not fit.
std::size_t doubled_buffer_size(std::size_t size) noexcept {
    return size > detail::largest_doublable_size ? detail::largest_size : 2 * size;
}

// The size raised to cover `minimum`, rounded up to a power of two unless that would not fit.
std::size_t buffer_size_at_least(std::size_t size, std::size_t minimum) noexcept {
    return size < minimum ? detail::round_up_to_power_of_two(minimum) : size;
}

// The slow path of do_allocate, out of line so that the fast path saves no registers: obtains a
// buffer for `bytes` from upstream, abandoning the rest of the current one, and allocates from
// it. A function of this file rather than a member, so that a DLL, which exports every member
// of an exported class, does not export it.
[[gnu::noinline]] void* allocate_from_new_buffer(detail::block_header*& buffers,
                                                 memory_resource& upstream, char*& current,
                                                 std::size_t& remaining,
                                                 std::size_t& next_buffer_size, std::size_t bytes,
                                                 std::size_t alignment) {
    next_buffer_size = buffer_size_at_least(next_buffer_size, bytes);
    current = static_cast<char*>(detail::push_upstream_block(buffers, upstream, next_buffer_size));
    remaining = next_buffer_size;
    next_buffer_size = doubled_buffer_size(next_buffer_size);
    // The padding is 0 when upstream honours max_alignment: the usable part follows a header of
    // two words.
    return take_from_current(current, remaining, padding_for(current, alignment), bytes);
}

std::size_t first_buffer_size(std::size_t initial_size) noexcept {
    constexpr std::size_t smallest_buffer_size = 8;
    if (initial_size <= smallest_buffer_size)
        return smallest_buffer_size;
    return detail::round_up_to_power_of_two(initial_size);
}

}  // namespace

// The exported definition of the class constant.
const std::size_t monotonic_buffer_resource::initial_next_buffer_size;

monotonic_buffer_resource::monotonic_buffer_resource(memory_resource* upstream)
    : upstream_(upstream != nullptr ? upstream : get_default_resource()),
      next_buffer_size_(initial_next_buffer_size) {}

monotonic_buffer_resource::monotonic_buffer_resource(std::size_t initial_size,
                                                     memory_resource* upstream)
    : upstream_(upstream != nullptr ? upstream : get_default_resource()),
      next_buffer_size_(first_buffer_size(initial_size)) {}

monotonic_buffer_resource::monotonic_buffer_resource(void* buffer, std::size_t buffer_size,
                                                     memory_resource* upstream)
    : upstream_(upstream != nullptr ? upstream : get_default_resource()),
      current_(static_cast<char*>(buffer)),
      remaining_(buffer_size),
      next_buffer_size_(std::bit_floor(std::max(buffer_size, initial_next_buffer_size))) {
    increase_next_buffer();
}

monotonic_buffer_resource::~monotonic_buffer_resource() {
    release();
}

void monotonic_buffer_resource::release() noexcept {
    detail::release_upstream_blocks(buffers_, *upstream_);
    current_ = nullptr;
    remaining_ = 0;
    next_buffer_size_ = initial_next_buffer_size;
}

memory_resource* monotonic_buffer_resource::upstream_resource() const noexcept {
    return upstream_;
}

std::size_t monotonic_buffer_resource::remaining_storage(std::size_t alignment,
                                                         std::size_t& padding) const noexcept {
    padding = padding_for(current_, alignment);
    return storage_after(remaining_, padding);
}

std::size_t monotonic_buffer_resource::remaining_storage(std::size_t alignment) const noexcept {
    return storage_after(remaining_, padding_for(current_, alignment));
}

const void* monotonic_buffer_resource::current_buffer() const noexcept {
    return current_;
}

std::size_t monotonic_buffer_resource::next_buffer_size() const noexcept {
    return next_buffer_size_;
}

void* monotonic_buffer_resource::do_allocate(std::size_t bytes, std::size_t alignment) {
    if (alignment > max_alignment) [[unlikely]]
        detail::throw_bad_alloc();
    const std::size_t padding = padding_for(current_, alignment);
    // A padding beyond the end of the current buffer cannot be taken, even for 0 bytes; below
    // that, the storage after the padding is remaining_ - padding.
    if (padding > remaining_ || bytes > remaining_ - padding) [[unlikely]]
        return allocate_from_new_buffer(buffers_, *upstream_, current_, remaining_,
                                        next_buffer_size_, bytes, alignment);
    return take_from_current(current_, remaining_, padding, bytes);
}

void monotonic_buffer_resource::do_deallocate(void*, std::size_t, std::size_t) {}

bool monotonic_buffer_resource::do_is_equal(const memory_resource& other) const noexcept {
    return this == &other;
}

void monotonic_buffer_resource::increase_next_buffer() noexcept {
    next_buffer_size_ = doubled_buffer_size(next_buffer_size_);
}

void monotonic_buffer_resource::increase_next_buffer_at_least_to(std::size_t minimum) noexcept {
    next_buffer_size_ = buffer_size_at_least(next_buffer_size_, minimum);
}

void* monotonic_buffer_resource::allocate_from_current(std::size_t padding,
                                                       std::size_t bytes) noexcept {
    return take_from_current(current_, remaining_, padding, bytes);
}

}  // namespace veltra::container::pmr
