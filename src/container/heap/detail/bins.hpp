// The bins: 32 small bins (exact sizes, circular LIFO lists through next_free/prev_free) and
// 32 tree bins (a bitwise trie over the sizes, same-size chunks in a ring on their node), each
// with its bit in small_bin_mask or tree_bin_mask. Every operation runs under the heap lock and
// ends the process if a link it follows or writes through lies below lowest_address or does
// not point back.
#ifndef VELTRA_CONTAINER_HEAP_DETAIL_BINS_HPP
#define VELTRA_CONTAINER_HEAP_DETAIL_BINS_HPP

#include <bit>

#include "container/heap/detail/state.hpp"

namespace veltra::container::detail {

inline std::uint32_t bin_bit(std::size_t index) noexcept {
    return std::uint32_t(1) << index;
}
// The bits of every bin above `index`.
inline std::uint32_t bins_above(std::size_t index) noexcept {
    std::uint32_t bit = bin_bit(index) << 1;
    return bit | (0u - bit);
}
inline std::size_t lowest_bin(std::uint32_t bits) noexcept {
    return static_cast<std::size_t>(std::countr_zero(bits));
}

inline bool is_small(std::size_t size) noexcept {
    return size < min_large_bytes;
}
inline std::size_t small_index(std::size_t size) noexcept {
    return size >> small_bin_shift;
}
inline chunk* small_bin_head(std::size_t index) noexcept {
    return reinterpret_cast<chunk*>(&heap.small_bin_heads[2 * index]);
}

// Tree bin of a size of min_large_bytes or more: two bins per power of two, bin 31 from
// 12 MiB up.
inline std::size_t tree_index(std::size_t size) noexcept {
    std::size_t x = size >> tree_bin_shift;
    if (x >= 0x10000)
        return tree_bin_count - 1;
    // x is not 0 here: sizes start at min_large_bytes.
    unsigned k = word_bits - 1 - static_cast<unsigned>(std::countl_zero(x));
    return (std::size_t(k) << 1) + ((size >> (k + (tree_bin_shift - 1))) & 1);
}
// How far a size is shifted left so that the first bit that varies inside the bin is on top.
inline unsigned tree_key_shift(std::size_t index) noexcept {
    return index == tree_bin_count - 1
               ? 0
               : word_bits - 1 - static_cast<unsigned>((index >> 1) + tree_bin_shift - 2);
}
inline chunk* leftmost_child(const chunk* t) noexcept {
    return t->tree_child[0] != nullptr ? t->tree_child[0] : t->tree_child[1];
}

inline void small_bin_insert(chunk* p, std::size_t size) noexcept {
    std::size_t index = small_index(size);
    chunk* head = small_bin_head(index);
    chunk* front = head;
    if ((heap.small_bin_mask & bin_bit(index)) == 0)
        heap.small_bin_mask |= bin_bit(index);
    else if (ok_address(head->next_free)) [[likely]]
        front = head->next_free;
    else
        integrity_failure();
    head->next_free = p;
    front->prev_free = p;
    p->next_free = front;
    p->prev_free = head;
}

inline void small_bin_remove(chunk* p, std::size_t size) noexcept {
    chunk* forward = p->next_free;
    chunk* back = p->prev_free;
    std::size_t index = small_index(size);
    chunk* head = small_bin_head(index);
    if (forward != head && !(ok_address(forward) && forward->prev_free == p)) [[unlikely]]
        integrity_failure();
    if (back == forward) {
        heap.small_bin_mask &= ~bin_bit(index);
        return;
    }
    if (back != head && !(ok_address(back) && back->next_free == p)) [[unlikely]]
        integrity_failure();
    forward->prev_free = back;
    back->next_free = forward;
}

// Unlinks p, the front chunk of small bin `index`.
inline void small_bin_take_front(chunk* head, chunk* p, std::size_t index) noexcept {
    chunk* forward = p->next_free;
    if (forward == head) {
        heap.small_bin_mask &= ~bin_bit(index);
        return;
    }
    if (!(ok_address(forward) && forward->prev_free == p)) [[unlikely]]
        integrity_failure();
    head->next_free = forward;
    forward->prev_free = head;
}

void tree_insert(chunk* x, std::size_t size) noexcept;
void tree_remove(chunk* x) noexcept;

inline void bin_insert(chunk* p, std::size_t size) noexcept {
    if (is_small(size))
        small_bin_insert(p, size);
    else
        tree_insert(p, size);
}
inline void bin_remove(chunk* p, std::size_t size) noexcept {
    if (is_small(size))
        small_bin_remove(p, size);
    else
        tree_remove(p);
}

}  // namespace veltra::container::detail

#endif  // VELTRA_CONTAINER_HEAP_DETAIL_BINS_HPP
