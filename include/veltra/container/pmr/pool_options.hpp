// The options of the pool resources.
#ifndef VELTRA_CONTAINER_PMR_POOL_OPTIONS_HPP
#define VELTRA_CONTAINER_PMR_POOL_OPTIONS_HPP

#include <cstddef>

namespace veltra::container::pmr {

// A pool resource normalises its options at construction: chunk_block_limit 0 means 32 and is
// capped at 32; largest_pool_block 0 means 4096, is kept within 8 to 4096 and rounded up to a
// power of two.
struct pool_options {
    // The most blocks one chunk of a pool may hold.
    std::size_t chunk_block_limit = 0;
    // The largest request served from a pool; larger ones go to upstream directly.
    std::size_t largest_pool_block = 0;
};

}  // namespace veltra::container::pmr

#endif  // VELTRA_CONTAINER_PMR_POOL_OPTIONS_HPP
