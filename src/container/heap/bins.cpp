// Tree bins: insertion and removal in the bitwise trie of a tree bin.
//
// Each distinct size is one node; the bits of the size below the bin's leading bits choose the
// path (child 0 or 1), highest first. Further chunks of a node's size hang in a ring on it with
// a null tree_parent. A root's tree_parent is its slot in tree_bin_roots.
#include "container/heap/detail/bins.hpp"

namespace veltra::container::detail {

void tree_insert(chunk* x, std::size_t size) noexcept {
    tree_insert_inline(x, size);
}

void tree_remove(chunk* x) noexcept {
    chunk* parent = x->tree_parent;
    chunk* replacement;
    if (x->prev_free != x) {
        // A ring member takes the node's place.
        chunk* forward = x->next_free;
        replacement = x->prev_free;
        if (!(ok_address(forward) && forward->prev_free == x && replacement->next_free == x))
            [[unlikely]]
            integrity_failure();
        forward->prev_free = replacement;
        replacement->next_free = forward;
    } else {
        // The rightmost leaf below x takes its place.
        chunk** replacement_slot = &x->tree_child[1];
        replacement = *replacement_slot;
        if (replacement == nullptr) {
            replacement_slot = &x->tree_child[0];
            replacement = *replacement_slot;
        }
        if (replacement != nullptr) {
            for (;;) {
                chunk** child_slot = &replacement->tree_child[1];
                if (*child_slot == nullptr)
                    child_slot = &replacement->tree_child[0];
                if (*child_slot == nullptr)
                    break;
                replacement_slot = child_slot;
                replacement = *child_slot;
            }
            if (!ok_address(replacement_slot)) [[unlikely]]
                integrity_failure();
            *replacement_slot = nullptr;
        }
    }
    if (parent == nullptr)
        return;  // x was a ring member, not a node
    chunk** root_slot = &heap.tree_bin_roots[x->tree_index];
    if (x == *root_slot) {
        *root_slot = replacement;
        if (replacement == nullptr)
            heap.tree_bin_mask &= ~bin_bit(x->tree_index);
    } else if (ok_address(parent)) [[likely]] {
        parent->tree_child[parent->tree_child[0] == x ? 0 : 1] = replacement;
    } else {
        integrity_failure();
    }
    if (replacement == nullptr)
        return;
    if (!ok_address(replacement)) [[unlikely]]
        integrity_failure();
    replacement->tree_parent = parent;
    for (int side = 0; side < 2; ++side) {
        chunk* child = x->tree_child[side];
        if (child == nullptr)
            continue;
        if (!ok_address(child)) [[unlikely]]
            integrity_failure();
        replacement->tree_child[side] = child;
        child->tree_parent = replacement;
    }
}

}  // namespace veltra::container::detail
