// The list of blocks a resource holds from its upstream resource (the monotonic resource's
// buffers, each pool's chunks): every block starts with a header linking to the block obtained
// before it and recording the total size asked for, so that it can be given back exactly.
#ifndef VELTRA_CONTAINER_PMR_DETAIL_UPSTREAM_BLOCKS_HPP
#define VELTRA_CONTAINER_PMR_DETAIL_UPSTREAM_BLOCKS_HPP

#include <cstddef>

#include "container/pmr/detail/sizes.hpp"
#include "veltra/container/pmr/memory_resource.hpp"

namespace veltra::container::pmr::detail {

//   +----------+------------+---------------------------+
//   | previous | total size | usable_size bytes ...     |
//   +----------+------------+---------------------------+
//   ^ from upstream, aligned to max_alignment            total size = usable_size + header
struct block_header {
    block_header* previous;
    std::size_t total_size;
};
static_assert(sizeof(block_header) == block_header_size);

// Obtains `usable_size` bytes behind a header from `upstream` (alignment max_alignment), makes the
// block the newest of the list and returns its usable part. Throws std::bad_alloc when the
// total would not fit in a size; upstream's exceptions pass through. The list is unchanged on
// failure.
void* push_upstream_block(block_header*& newest, memory_resource& upstream,
                          std::size_t usable_size);

// Gives every block of the list back to `upstream`, newest first, and empties the list.
void release_upstream_blocks(block_header*& newest, memory_resource& upstream) noexcept;

}  // namespace veltra::container::pmr::detail

#endif  // VELTRA_CONTAINER_PMR_DETAIL_UPSTREAM_BLOCKS_HPP
