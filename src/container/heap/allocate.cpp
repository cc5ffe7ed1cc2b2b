// Allocation and free, with the two entry points that are nothing else: heapcore_malloc and
// heapcore_free.
//
// Small requests: an exact small bin (or the next one, taken whole), else the designated
// victim, else the lowest larger small bin (its remainder becomes the victim), else the
// smallest tree chunk. Large requests: best fit in the tree bins, unless the victim would leave
// less. Then the victim, the top, and new system memory. A free merges with free neighbours;
// what touches the top joins it, what touches the victim joins it, the rest is binned.
#include "container/heap/detail/allocate.hpp"

#include "container/heap/detail/bins.hpp"
#include "container/heap/detail/memory_debugger.hpp"
#include "container/heap/detail/system_memory.hpp"
#include "veltra/container/heapcore.hpp"

namespace veltra::container {
namespace detail {
namespace {

// Hands out the free chunk v (already out of its tree) for nb bytes; a remainder too small to
// be a chunk stays with it.
template <class KeepRemainder>
void* split_tree_chunk(chunk* v, std::size_t nb, std::size_t remainder,
                       KeepRemainder keep) noexcept {
    if (!(ok_address(v) && address_of(v) < address_of(v) + nb)) [[unlikely]]
        integrity_failure();
    tree_remove(v);
    if (remainder < min_chunk_bytes) {
        mark_in_use_after_in_use(v, remainder + nb);
    } else {
        v->size_and_flags = nb | in_use_bits;
        chunk* rest = chunk_at(v, nb);
        set_free_size(rest, remainder);
        keep(rest, remainder);
    }
    return user_of(v);
}

// The old victim goes to its small bin, `rest` becomes the victim.
void replace_victim(chunk* rest, std::size_t size) noexcept {
    if (heap.victim_bytes != 0)
        small_bin_insert(heap.victim_chunk, heap.victim_bytes);
    heap.victim_chunk = rest;
    heap.victim_bytes = size;
}

void* smallest_tree_chunk(std::size_t nb) noexcept {
    chunk* t = heap.tree_bin_roots[lowest_bin(heap.tree_bin_mask)];
    chunk* v = t;
    std::size_t best = size_of(t) - nb;
    while ((t = leftmost_child(t)) != nullptr) {
        const std::size_t remainder = size_of(t) - nb;
        if (remainder < best) {
            best = remainder;
            v = t;
        }
    }
    return split_tree_chunk(v, nb, best, replace_victim);
}

void* best_fit_large(std::size_t nb) noexcept {
    chunk* v = nullptr;
    std::size_t best = std::size_t(0) - nb;
    const auto [index, path] = tree_slot_of(nb);
    chunk* t = heap.tree_bin_roots[index];
    if (t != nullptr) {
        // Down the path of nb's own bits, remembering the deepest right subtree not taken.
        std::size_t key = path;
        chunk* right_subtree = nullptr;
        for (;;) {
            const std::size_t remainder = size_of(t) - nb;
            // Kept free of branches on the sizes met, which a processor cannot predict.
            v = remainder < best ? t : v;
            best = remainder < best ? remainder : best;
            if (remainder == 0) {
                t = nullptr;  // an exact fit: nothing below can do better
                break;
            }
            chunk* right = t->tree_child[1];
            t = t->tree_child[(key >> (word_bits - 1)) & 1];
            if (right != nullptr && right != t)
                right_subtree = right;
            if (t == nullptr) {
                t = right_subtree;
                break;
            }
            key <<= 1;
        }
    }
    if (t == nullptr && v == nullptr) {
        const std::uint32_t above = bins_above(index) & heap.tree_bin_mask;
        if (above != 0)
            t = heap.tree_bin_roots[lowest_bin(above)];
    }
    // The smallest size in the subtree found lies on its leftmost path.
    while (t != nullptr) {
        const std::size_t remainder = size_of(t) - nb;
        if (remainder < best) {
            best = remainder;
            v = t;
        }
        t = leftmost_child(t);
    }
    // A tree chunk only when it leaves less than the victim would.
    if (v == nullptr || best >= heap.victim_bytes - nb)
        return nullptr;
    return split_tree_chunk(v, nb, best, bin_insert);
}

// Frees p of `size` whose predecessor is known: merges forwards with `next`, then bins.
// Returns false when p ended inside the top or the victim (nothing left to bin). Inlined into
// the free paths, which keep p and size in registers.
[[gnu::always_inline]] inline bool merge_forward(chunk*& p, std::size_t& size,
                                                 chunk* next) noexcept {
    if (!marked_in_use(next)) {
        if (next == heap.top_chunk) {
            heap.top_bytes += size;
            heap.top_chunk = p;
            p->size_and_flags = heap.top_bytes | PRIOR_IN_USE;
            if (p == heap.victim_chunk) {
                heap.victim_chunk = nullptr;
                heap.victim_bytes = 0;
            }
            return false;
        }
        if (next == heap.victim_chunk) {
            heap.victim_bytes += size;
            heap.victim_chunk = p;
            set_free_size(p, heap.victim_bytes);
            return false;
        }
        const std::size_t next_size = size_of(next);
        size += next_size;
        bin_remove(next, next_size);
        set_free_size(p, size);
        if (p == heap.victim_chunk) {
            heap.victim_bytes = size;
            return false;
        }
        return true;
    }
    make_free(p, size);
    return true;
}

// The common first half of a free: a direct chunk is unmapped; otherwise p is merged with a
// free predecessor. Returns false when nothing is left to do.
[[gnu::always_inline]] inline bool merge_backward(chunk*& p, std::size_t& size,
                                                  chunk* next) noexcept {
    if (prior_in_use(p))
        return true;
    const std::size_t prior = p->prior_size;
    if (is_direct(p)) {
        const std::size_t total = size + prior + direct_foot;
        if (unmap_region(reinterpret_cast<char*>(p) - prior, total))
            remove_footprint(total);
        return false;
    }
    chunk* previous = chunk_below(p, prior);
    if (!ok_address(previous)) [[unlikely]]
        integrity_failure();
    size += prior;
    p = previous;
    if (p != heap.victim_chunk) {
        bin_remove(p, prior);
    } else if ((next->size_and_flags & in_use_bits) == in_use_bits) {
        heap.victim_bytes = size;
        set_free_size(p, size);
        next->size_and_flags &= ~PRIOR_IN_USE;
        return false;
    }
    return true;
}

// The bodies of allocate_unlocked and release_unlocked, inlined into them and into the two
// hottest entry points below, which so save a call and its register saves on every operation.
[[gnu::always_inline]] inline void* allocate_core(std::size_t bytes,
                                                  direct_mapping direct) noexcept {
    std::size_t nb;
    if (bytes <= max_small_request) {
        nb = pad_request(bytes);
        std::size_t index = small_index(nb);
        const std::uint32_t bits = heap.small_bin_mask >> index;
        if ((bits & 3) != 0) {
            // Bin index, else bin index + 1, taken whole.
            index += ~bits & 1;
            chunk* head = small_bin_head(index);
            chunk* p = head->next_free;
            small_bin_take_front(head, p, index);
            mark_in_use_after_in_use(p, index << small_bin_shift);
            return user_of(p);
        }
        if (nb > heap.victim_bytes) {
            if (bits != 0) {
                const std::size_t j = lowest_bin((bits << index) & bins_above(index));
                chunk* head = small_bin_head(j);
                chunk* p = head->next_free;
                small_bin_take_front(head, p, j);
                const std::size_t remainder = (j << small_bin_shift) - nb;
                if (remainder < min_chunk_bytes) {
                    // Only with 8-byte words: bins are 8 apart, chunks 32 at least.
                    mark_in_use_after_in_use(p, j << small_bin_shift);
                } else {
                    p->size_and_flags = nb | in_use_bits;
                    chunk* rest = chunk_at(p, nb);
                    set_free_size(rest, remainder);
                    replace_victim(rest, remainder);
                }
                return user_of(p);
            }
            if (heap.tree_bin_mask != 0)
                return smallest_tree_chunk(nb);
        }
    } else if (bytes >= max_request) {
        nb = SIZE_MAX;  // nothing below can serve it; grow_system fails it
    } else {
        nb = pad_request(bytes);
        if (heap.tree_bin_mask != 0) {
            if (void* block = best_fit_large(nb))
                return block;
        }
    }

    if (nb <= heap.victim_bytes) {
        chunk* p = heap.victim_chunk;
        const std::size_t remainder = heap.victim_bytes - nb;
        if (remainder >= min_chunk_bytes) {
            chunk* rest = chunk_at(p, nb);
            heap.victim_chunk = rest;
            heap.victim_bytes = remainder;
            set_free_size(rest, remainder);
            p->size_and_flags = nb | in_use_bits;
        } else {
            const std::size_t whole = heap.victim_bytes;
            heap.victim_bytes = 0;
            heap.victim_chunk = nullptr;
            mark_in_use_after_in_use(p, whole);
        }
        return user_of(p);
    }
    if (nb < heap.top_bytes)
        return split_top(nb);
    return grow_system(nb, direct);
}

[[gnu::always_inline]] inline void release_core(void* block) noexcept {
    if (block == nullptr)
        return;
    chunk* p = chunk_of(block);
    if (!(ok_address(p) && counts_in_use(p))) [[unlikely]]
        integrity_failure();
    std::size_t size = size_of(p);
    count_in_use(size, 0);
    chunk* next = chunk_at(p, size);
    if (!merge_backward(p, size, next))
        return;
    if (!(address_of(p) < address_of(next) && prior_in_use(next))) [[unlikely]]
        integrity_failure();
    if (!merge_forward(p, size, next)) {
        if (p == heap.top_chunk && heap.top_bytes > heap.trim_trigger)
            trim_top(0);
        return;
    }
    if (is_small(size)) {
        small_bin_insert(p, size);
        return;
    }
    tree_insert_inline(p, size);
    if (--heap.release_countdown == 0)
        release_empty_segments();
}

}  // namespace

void* allocate_unlocked(std::size_t bytes, direct_mapping direct) noexcept {
    return allocate_core(bytes, direct);
}

void release_unlocked(void* block) noexcept {
    release_core(block);
}

void recycle_chunk(chunk* p, std::size_t size) noexcept {
    chunk* next = chunk_at(p, size);
    if (!merge_backward(p, size, next))
        return;
    if (!ok_address(next)) [[unlikely]]
        integrity_failure();
    if (merge_forward(p, size, next))
        bin_insert(p, size);
}

void* aligned_allocate(std::size_t bytes, std::size_t alignment) noexcept {
    if (alignment < min_chunk_bytes)
        alignment = min_chunk_bytes;
    if ((alignment & (alignment - 1)) != 0) {
        // Above the top bit no power of two is large enough, so no block can be that aligned.
        if (alignment > ~(SIZE_MAX >> 1))
            return nullptr;
        std::size_t power = min_chunk_bytes;
        while (power < alignment)
            power <<= 1;
        alignment = power;
    }
    if (bytes >= max_request - alignment)
        return nullptr;
    const std::size_t nb = pad_request(bytes);
    void* block;
    {
        heap_lock_guard hold;
        block = allocate_unlocked(nb + alignment + min_chunk_bytes - chunk_overhead);
    }
    if (block == nullptr)
        return nullptr;

    heap_lock_guard hold;
    chunk* p = chunk_of(block);
    if (address_of(block) % alignment != 0) {
        // The first aligned user address that leaves room for a whole chunk in front.
        chunk* q = chunk_of(
            reinterpret_cast<void*>((address_of(block) + alignment - 1) & ~(alignment - 1)));
        if (address_of(q) - address_of(p) < min_chunk_bytes)
            q = chunk_at(q, alignment);
        const std::size_t lead = address_of(q) - address_of(p);
        const std::size_t rest = size_of(p) - lead;
        if (is_direct(p)) {
            q->prior_size = p->prior_size + lead;
            q->size_and_flags = rest;
        } else {
            mark_in_use(q, rest);
            mark_in_use(p, lead);
            recycle_chunk(p, lead);
        }
        p = q;
    }
    if (!is_direct(p)) {
        const std::size_t size = size_of(p);
        if (size > nb + min_chunk_bytes) {
            const std::size_t rest = size - nb;
            chunk* r = chunk_at(p, nb);
            mark_in_use(p, nb);
            mark_in_use(r, rest);
            recycle_chunk(r, rest);
        }
    }
    return user_of(p);
}

}  // namespace detail

using namespace detail;

// The command with CMD_NEW_BLOCK and equal limit and preferred sizes, without what it does not
// need: the second attempt is the command's allocation at the limit size.
void* heapcore_malloc(std::size_t bytes) noexcept {
    ensure_params();
    return with_debugger([bytes](const auto& debug) {
        heap_lock_guard hold;
        void* block = allocate_core(bytes, direct_mapping::allowed);
        if (block == nullptr) [[unlikely]]
            block = allocate_unlocked(bytes);
        debug.handed_out(counted(block));
        return block;
    });
}

void heapcore_free(void* block) noexcept {
    with_debugger([block](const auto& debug) {
        heap_lock_guard hold;
        debug.given_back(block);
        release_core(block);
    });
}

}  // namespace veltra::container
