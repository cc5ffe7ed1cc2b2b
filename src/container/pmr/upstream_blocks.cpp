// The list of blocks a resource holds from its upstream resource.
#include "container/pmr/detail/upstream_blocks.hpp"

#include <new>

#include "container/pmr/detail/throw_bad_alloc.hpp"

namespace veltra::container::pmr::detail {

// Keeps the upstream allocations in a singly linked list whose header sits at the front of each
// block, so the list needs no storage of its own. The caller receives the address just past the
// header.
void* push_upstream_block(block_header*& newest, memory_resource& upstream,
                          std::size_t usable_size) {
    if (usable_size > largest_usable_size)
        throw_bad_alloc();
    const std::size_t total_size = usable_size + block_header_size;
    void* const storage = upstream.allocate(total_size, max_alignment);
    auto* const block = new (storage) block_header{newest, total_size};
    // Linked only after allocate has returned, so a throw leaves the list unchanged.
    newest = block;
    return block + 1;
}

void release_upstream_blocks(block_header*& newest, memory_resource& upstream) noexcept {
    while (newest != nullptr) {
        // Read before deallocate, which takes back the storage that holds the header.
        block_header* const previous = newest->previous;
        upstream.deallocate(newest, newest->total_size, max_alignment);
        newest = previous;
    }
}

}  // namespace veltra::container::pmr::detail
