// The exported allocation entry points and in-place resizing: the allocation command (grow
// forwards, grow backwards, new block, shrink), alloc, memalign, grow and shrink (malloc and free
// live beside the core they inline).
// Each adds to the core what it owes: parameter initialisation, the heap lock and the upkeep of
// in_use_counter.
#include "container/heap/detail/allocate.hpp"
#include "container/heap/detail/bins.hpp"
#include "container/heap/detail/memory_debugger.hpp"
#include "container/heap/detail/system_memory.hpp"
#include "veltra/container/heapcore.hpp"

namespace veltra::container {
namespace detail {
namespace {

// A block handed to a resizing operation must be an in-use chunk of this heap whose successor
// knows it; anything else ends the process.
chunk* checked_in_use(void* block) noexcept {
    if (block == nullptr) [[unlikely]]
        integrity_failure();
    chunk* p = chunk_of(block);
    chunk* next = next_chunk(p);
    if (!(ok_address(p) && counts_in_use(p) && address_of(p) < address_of(next) &&
          prior_in_use(next))) [[unlikely]]
        integrity_failure();
    return p;
}

// Cuts an in-use chunk p to n bytes (its successor knows it is in use) and gives the tail of
// `tail` bytes back.
void cut_and_recycle(chunk* p, std::size_t n, std::size_t tail) noexcept {
    p->size_and_flags = n | (p->size_and_flags & PRIOR_IN_USE) | IN_USE;
    chunk* rest = chunk_at(p, n);
    mark_in_use_after_in_use(rest, tail);
    recycle_chunk(rest, tail);
}

// Grows (or trims) chunk p in place to between min and desired chunk bytes; p or null.
chunk* resize_in_place(chunk* p, std::size_t min, std::size_t desired) noexcept {
    const std::size_t old = size_of(p);
    chunk* next = chunk_at(p, old);
    if (!(ok_address(p) && counts_in_use(p) && address_of(p) < address_of(next) &&
          prior_in_use(next))) [[unlikely]]
        integrity_failure();
    if (is_direct(p)) {
        chunk* kept = resize_direct(p, desired);
        return kept != nullptr ? kept : resize_direct(p, min);
    }
    if (old >= min) {
        const std::size_t n = old < desired ? old : desired;
        if (old - n >= min_chunk_bytes)
            cut_and_recycle(p, n, old - n);
        return p;
    }
    if (next == heap.top_chunk) {
        const std::size_t total = old + heap.top_bytes;
        if (total <= min)
            return nullptr;
        // The top keeps at least one alignment unit.
        const std::size_t n = desired >= total ? total - chunk_alignment : desired;
        p->size_and_flags = n | (p->size_and_flags & PRIOR_IN_USE) | IN_USE;
        heap.top_chunk = chunk_at(p, n);
        heap.top_bytes = total - n;
        heap.top_chunk->size_and_flags = heap.top_bytes | PRIOR_IN_USE;
        return p;
    }
    if (next == heap.victim_chunk) {
        const std::size_t total = old + heap.victim_bytes;
        if (total < min)
            return nullptr;
        const std::size_t n = total < desired ? total : desired;
        if (total - n >= min_chunk_bytes) {
            p->size_and_flags = n | (p->size_and_flags & PRIOR_IN_USE) | IN_USE;
            heap.victim_chunk = chunk_at(p, n);
            heap.victim_bytes = total - n;
            make_free(heap.victim_chunk, heap.victim_bytes);
        } else {
            mark_in_use(p, total);
            heap.victim_chunk = nullptr;
            heap.victim_bytes = 0;
        }
        return p;
    }
    if (marked_in_use(next))
        return nullptr;
    const std::size_t next_size = size_of(next);
    const std::size_t total = old + next_size;
    if (total < min)
        return nullptr;
    const std::size_t n = total < desired ? total : desired;
    bin_remove(next, next_size);
    if (total - n >= min_chunk_bytes)
        cut_and_recycle(p, n, total - n);
    else
        mark_in_use(p, total);
    return p;
}

std::size_t greatest_common_divisor(std::size_t a, std::size_t b) noexcept {
    while (b != 0) {
        std::size_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

struct backward_need {
    std::size_t unit;  // the step of backward growth: a multiple of the object size and alignment
    std::size_t need;  // bytes to add below so that whole objects reach the target
};

// For object size s, current usable size `current` and target size `target`: the step unit
// lcm(s, chunk_alignment) and the need, (target - current rounded down to whole objects) rounded
// up to the unit. Usage errors: s of 0, or a power of two that does not divide the target.
// False when the figures do not fit in a word.
bool backward_step(std::size_t s, std::size_t current, std::size_t target,
                   backward_need& out) noexcept {
    if (s == 0 || ((s & (s - 1)) == 0 && target % s != 0)) [[unlikely]]
        integrity_failure();
    const std::size_t factor = s / greatest_common_divisor(s, chunk_alignment);
    if (factor > SIZE_MAX / chunk_alignment)
        return false;
    out.unit = factor * chunk_alignment;
    const std::size_t shortfall = target - current / s * s;
    const std::size_t units = shortfall / out.unit + (shortfall % out.unit != 0 ? 1 : 0);
    if (units > SIZE_MAX / out.unit)
        return false;
    out.need = units * out.unit;
    return true;
}

// Forwards (CMD_GROW_UP) to between limit and preferred, then backwards (CMD_GROW_DOWN) to the
// preferred size, or to the limit when aim_preferred is false. Heap lock held.
void* expand_both_ways(std::size_t command, void* block, std::size_t limit, std::size_t preferred,
                       std::size_t* received, std::size_t object_size,
                       bool aim_preferred) noexcept {
    chunk* p = chunk_of(block);
    const std::size_t old = size_of(p);
    *received = usable_size(p);
    if (limit <= *received)
        return block;
    if (limit >= max_request || preferred >= max_request)
        return nullptr;
    if (!(ok_address(p) && counts_in_use(p))) [[unlikely]]
        integrity_failure();
    if ((command & CMD_GROW_UP) != 0 &&
        resize_in_place(p, pad_request(limit), pad_request(preferred)) != nullptr) {
        *received = usable_size(p);
        count_in_use(old, size_of(p));
        return block;
    }
    // A direct chunk's first word is its distance from the start of its mapping (for an aligned
    // one, lead included), not the size of a free chunk below.
    if ((command & CMD_GROW_DOWN) == 0 || prior_in_use(p) || is_direct(p))
        return nullptr;
    const std::size_t below = p->prior_size;
    chunk* previous = chunk_below(p, below);
    backward_need step;
    if (!backward_step(object_size, *received, aim_preferred ? preferred : limit, step))
        return nullptr;
    if (!ok_address(previous)) [[unlikely]]
        integrity_failure();
    if (below < step.need)
        return nullptr;
    if (below >= step.need + min_chunk_bytes) {
        // The free chunk below keeps its lower part.
        chunk* r = chunk_below(p, step.need);
        const std::size_t r_size = step.need + old;
        const std::size_t left = below - step.need;
        if (previous == heap.victim_chunk) {
            heap.victim_bytes = left;
        } else {
            bin_remove(previous, below);
            bin_insert(previous, left);
        }
        set_free_size(previous, left);
        r->size_and_flags = r_size | IN_USE;
        chunk_at(r, r_size)->size_and_flags |= PRIOR_IN_USE;
        *received = r_size - chunk_overhead;
        count_in_use(old, r_size);
        return user_of(r);
    }
    if (below % step.unit != 0)
        return nullptr;
    *received += below;
    if (previous == heap.victim_chunk) {
        heap.victim_chunk = nullptr;
        heap.victim_bytes = 0;
    } else {
        bin_remove(previous, below);
    }
    mark_in_use(previous, below + old);
    count_in_use(old, below + old);
    return user_of(previous);
}

int shrink_in_place(void* block, std::size_t min_bytes, std::size_t max_bytes,
                    std::size_t* received, bool commit) noexcept {
    chunk* p = checked_in_use(block);
    *received = usable_size(p);
    if (min_bytes >= max_request || max_bytes >= max_request)
        return 0;
    if (min_bytes < min_request)
        min_bytes = min_request;
    if (min_bytes > max_bytes)
        return 0;
    const std::size_t n = pad_request(min_bytes);
    const std::size_t size = size_of(p);
    if (n > size || is_direct(p) || size - n < min_chunk_bytes)
        return 0;
    *received = n - chunk_overhead;
    if (commit) {
        p->size_and_flags = n | (p->size_and_flags & PRIOR_IN_USE) | IN_USE;
        chunk* tail = chunk_at(p, n);
        tail->size_and_flags = (size - n) | in_use_bits;
        release_unlocked(user_of(tail));
    }
    return 1;
}

// A new block of preferred bytes, else of limit bytes, counted; heap lock held.
void* allocate_counted(std::size_t preferred, std::size_t limit, std::size_t* received) noexcept {
    void* block = allocate_unlocked(preferred);
    if (block == nullptr)
        block = allocate_unlocked(limit);
    if (counted(block) != nullptr)
        *received = usable_size(chunk_of(block));
    return block;
}

}  // namespace
}  // namespace detail

using namespace detail;

veltra_cont_command_ret_impl heapcore_allocation_command(
    std::size_t command, std::size_t object_size, std::size_t limit_bytes,
    std::size_t preferred_bytes, std::size_t* received, void* reuse) noexcept {
    ensure_params();
    if ((command & (CMD_SHRINK_COMMIT | CMD_SHRINK_PROBE)) != 0) {
        const int shrunk = heapcore_shrink(reuse, preferred_bytes, limit_bytes, received,
                                           (command & CMD_SHRINK_COMMIT) != 0);
        return {shrunk != 0 ? reuse : nullptr, 0};
    }
    *received = 0;
    if (limit_bytes > preferred_bytes)
        return {nullptr, 0};
    const bool expand = reuse != nullptr && (command & (CMD_GROW_UP | CMD_GROW_DOWN)) != 0;
    debugger_scope debug;
    heap_lock_guard hold;
    const std::size_t old_usable = expand ? debug.usable(reuse) : 0;
    if (expand) {
        if (void* block = expand_both_ways(command, reuse, limit_bytes, preferred_bytes, received,
                                           object_size, true)) {
            debug.expanded(reuse, old_usable, block);
            return {block, 1};
        }
    }
    if ((command & CMD_NEW_BLOCK) != 0) {
        if (void* block = allocate_counted(preferred_bytes, limit_bytes, received)) {
            debug.handed_out(block);
            return {block, 0};
        }
    }
    if (expand) {
        if (void* block = expand_both_ways(command, reuse, limit_bytes, preferred_bytes, received,
                                           object_size, false)) {
            debug.expanded(reuse, old_usable, block);
            return {block, 1};
        }
    }
    return {nullptr, 0};
}

void* heapcore_alloc(std::size_t min_bytes, std::size_t preferred_bytes,
                     std::size_t* received) noexcept {
    return heapcore_allocation_command(CMD_NEW_BLOCK, 1, min_bytes, preferred_bytes, received,
                                       nullptr)
        .block;
}

void* heapcore_memalign(std::size_t bytes, std::size_t alignment) noexcept {
    ensure_params();
    debugger_scope debug;
    if (alignment <= chunk_alignment) {
        heap_lock_guard hold;
        void* block = counted(allocate_unlocked(bytes));
        debug.handed_out(block);
        return block;
    }
    void* block = aligned_allocate(bytes, alignment);
    if (block == nullptr)
        return nullptr;
    heap_lock_guard hold;
    debug.handed_out(counted(block));
    return block;
}

int heapcore_grow(void* block, std::size_t min_bytes, std::size_t max_bytes,
                  std::size_t* received) noexcept {
    debugger_scope debug;
    heap_lock_guard hold;
    chunk* p = checked_in_use(block);
    if (min_bytes > max_bytes || max_bytes >= max_request)
        return 0;
    const std::size_t old = size_of(p);
    const std::size_t old_usable = debug.usable(block);
    if (resize_in_place(p, pad_request(min_bytes), pad_request(max_bytes)) == nullptr)
        return 0;
    *received = usable_size(p);
    count_in_use(old, size_of(p));
    debug.resized(block, old_usable);
    return 1;
}

int heapcore_shrink(void* block, std::size_t min_bytes, std::size_t max_bytes,
                    std::size_t* received, int commit) noexcept {
    debugger_scope debug;
    heap_lock_guard hold;
    const std::size_t old_usable = commit != 0 ? debug.usable(block) : 0;
    const int shrunk = shrink_in_place(block, min_bytes, max_bytes, received, commit != 0);
    if (shrunk != 0 && commit != 0)
        debug.resized(block, old_usable);
    return shrunk;
}

}  // namespace veltra::container
