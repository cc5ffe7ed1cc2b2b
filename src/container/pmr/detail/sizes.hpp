// The figures of the memory resources that follow the word size, and the power-of-two rules the
// resources share. Each figure is stated for 4-byte words; a static_assert pins that value.
#ifndef VELTRA_CONTAINER_PMR_DETAIL_SIZES_HPP
#define VELTRA_CONTAINER_PMR_DETAIL_SIZES_HPP

#include <bit>
#include <cstddef>
#include <limits>

namespace veltra::container::pmr::detail {

inline constexpr std::size_t word_size = sizeof(void*);
inline constexpr std::size_t largest_size = std::numeric_limits<std::size_t>::max();
// The largest size whose double still fits in a size.
inline constexpr std::size_t largest_doublable_size = largest_size / 2;
// Header of an upstream buffer or pool chunk: link to the previous one, total size.
inline constexpr std::size_t block_header_size = 2 * word_size;
// Header of a large pool block: next, previous, total size and one unused word.
inline constexpr std::size_t large_block_header_size = 4 * word_size;
// The largest usable size of an upstream buffer or chunk, and the largest large-block request.
inline constexpr std::size_t largest_usable_size = largest_size - block_header_size;
inline constexpr std::size_t largest_large_request = largest_size - large_block_header_size;

static_assert(word_size != 4 || largest_size == 0xFFFFFFFF);
static_assert(word_size != 4 || largest_doublable_size == 0x7FFFFFFF);
static_assert(word_size != 4 || block_header_size == 8);
static_assert(word_size != 4 || large_block_header_size == 16);
static_assert(word_size != 4 || largest_usable_size == 0xFFFFFFF7);
static_assert(word_size != 4 || largest_large_request == 0xFFFFFFEF);

// `v` (at least 1) itself when it is a power of two or its double would not fit, otherwise the
// smallest power of two above it.
constexpr std::size_t round_up_to_power_of_two(std::size_t v) noexcept {
    return std::has_single_bit(v) || v > largest_doublable_size ? v : std::bit_ceil(v);
}

// Base-2 logarithm of `v` (at least 1) rounded up: the position of its highest set bit, plus 1
// when it is not a power of two. No loop: one bit scan.
constexpr std::size_t ceil_log2(std::size_t v) noexcept {
    return static_cast<std::size_t>(std::bit_width(v - 1));
}

}  // namespace veltra::container::pmr::detail

#endif  // VELTRA_CONTAINER_PMR_DETAIL_SIZES_HPP
