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

// Where a size of min_large_bytes or more goes in the tree bins: its bin (two bins per power
// of two, bin 31 from 12 MiB up) and its path key, the size shifted left so that the first bit
// that varies inside the bin is on top. One count of leading zeros serves both; the or keeps it
// defined for a corrupt size below min_large_bytes.
struct tree_slot {
    std::size_t index;
    std::size_t key;
};
inline constexpr std::size_t last_tree_bin_start = std::size_t(3)
                                                   << (tree_bin_shift + tree_bin_count / 2 - 2);
static_assert(last_tree_bin_start == 12 << 20);
inline tree_slot tree_slot_of(std::size_t size) noexcept {
    // The last bin's key is the size itself.
    if (size >= last_tree_bin_start)
        return {tree_bin_count - 1, size};
    const unsigned k = word_bits - 1 - tree_bin_shift -
                       static_cast<unsigned>(std::countl_zero(size | min_large_bytes));
    return {(std::size_t(k) << 1) + ((size >> (k + (tree_bin_shift - 1))) & 1),
            size << (word_bits - 1 - (k + tree_bin_shift - 2))};
}
inline std::size_t tree_index(std::size_t size) noexcept {
    return tree_slot_of(size).index;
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

// Each distinct size is one node of the bitwise trie; further chunks of its size hang in a ring on
// it. Inlined into the free path; elsewhere through tree_insert.
[[gnu::always_inline]] inline void tree_insert_inline(chunk* x, std::size_t size) noexcept {
    const auto [index, path] = tree_slot_of(size);
    chunk** root_slot = &heap.tree_bin_roots[index];
    x->tree_index = index;
    x->tree_child[0] = x->tree_child[1] = nullptr;
    if ((heap.tree_bin_mask & bin_bit(index)) == 0) {
        heap.tree_bin_mask |= bin_bit(index);
        *root_slot = x;
        x->tree_parent = reinterpret_cast<chunk*>(root_slot);
        x->next_free = x->prev_free = x;
        return;
    }
    chunk* t = *root_slot;
    std::size_t key = path;
    for (;;) {
        if (size_of(t) != size) {
            chunk** child = &t->tree_child[(key >> (word_bits - 1)) & 1];
            key <<= 1;
            if (*child != nullptr) {
                t = *child;
                continue;
            }
            if (!ok_address(child)) [[unlikely]]
                integrity_failure();
            *child = x;
            x->tree_parent = t;
            x->next_free = x->prev_free = x;
            return;
        }
        chunk* forward = t->next_free;
        if (!(ok_address(t) && ok_address(forward))) [[unlikely]]
            integrity_failure();
        forward->prev_free = x;
        t->next_free = x;
        x->next_free = forward;
        x->prev_free = t;
        x->tree_parent = nullptr;
        return;
    }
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
