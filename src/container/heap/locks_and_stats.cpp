// Lock objects (a spin-lock word in a heap block of its own), the process-wide lock, and the
// statistics queries.
#include "container/heap/detail/allocate.hpp"
#include "container/heap/detail/lock_object.hpp"
#include "container/heap/detail/memory_debugger.hpp"
#include "veltra/container/heapcore.hpp"

namespace veltra::container {
namespace detail {
namespace {

struct heap_walk {
    std::size_t free_bytes = 0;  // chunks that read free (IN_USE clear), the victim included
    std::size_t free_chunks = 0;
};

// Walks every chunk of every segment up to the top, a fencepost or the segment's end.
heap_walk walk_segments() noexcept {
    heap_walk totals;
    for (const segment_record* s = &heap.first_segment; s != nullptr; s = s->next_segment) {
        const std::uintptr_t start = address_of(s->segment_start);
        const std::uintptr_t end = start + s->segment_length;
        chunk* q = align_as_chunk(s->segment_start);
        if (address_of(q) < start)
            continue;
        while (address_of(q) < end && q != heap.top_chunk && q->size_and_flags != fencepost) {
            if (!marked_in_use(q)) {
                totals.free_bytes += size_of(q);
                ++totals.free_chunks;
            }
            chunk* next = next_chunk(q);
            if (address_of(next) < start)
                break;
            q = next;
        }
    }
    return totals;
}

// Bytes from the system less the top with its reserve.
std::size_t beyond_top() noexcept {
    return heap.footprint_bytes - (heap.top_bytes + top_reserve);
}

}  // namespace
}  // namespace detail

using namespace detail;

void* heapcore_sync_create() noexcept {
    std::size_t received;
    void* sync = heapcore_allocation_command(CMD_NEW_BLOCK, 1, sizeof(spin_word), sizeof(spin_word),
                                             &received, nullptr)
                     .block;
    if (sync != nullptr)
        lock_word_of(sync) = 0;
    return sync;
}

void heapcore_sync_destroy(void* sync) noexcept {
    if (sync != nullptr)
        heapcore_free(sync);
}

bool heapcore_sync_lock(void* sync) noexcept {
    user_write(sync, sizeof(spin_word));
    acquire_lock_object(sync);
    return true;
}

void heapcore_sync_unlock(void* sync) noexcept {
    user_write(sync, sizeof(spin_word));
    release_lock_object(sync);
}

bool heapcore_global_sync_lock() noexcept {
    // Initialising takes the process-wide lock itself, so it must come first.
    ensure_params();
    spin_acquire(global_lock_word);
    return true;
}

void heapcore_global_sync_unlock() noexcept {
    spin_release(global_lock_word);
}

std::size_t heapcore_footprint() noexcept {
    return load_shared(heap.footprint_bytes);
}

std::size_t heapcore_in_use_memory() noexcept {
    return load_shared(in_use_counter);
}

int heapcore_all_deallocated() noexcept {
    return heapcore_in_use_memory() == 0 ? 1 : 0;
}

std::size_t heapcore_allocated_memory() noexcept {
    ensure_params();
    debugger_scope debug;
    heap_lock_guard hold;
    if (heap.top_chunk == nullptr)
        return 0;
    const heap_walk totals = walk_segments();
    // A top reserve's worth is deducted for each free chunk; many small free chunks could
    // take that below zero, which reads as 0.
    const std::size_t deducted = totals.free_bytes + top_reserve * totals.free_chunks;
    const std::size_t rest = beyond_top();
    return rest > deducted ? rest - deducted : 0;
}

veltra_cont_malloc_stats_impl heapcore_malloc_stats() noexcept {
    ensure_params();
    debugger_scope debug;
    heap_lock_guard hold;
    if (heap.top_chunk == nullptr)
        return {0, 0, 0};
    return {heap.peak_footprint_bytes, heap.footprint_bytes,
            beyond_top() - walk_segments().free_bytes};
}

std::size_t heapcore_chunksize(const void* block) noexcept {
    debugger_scope debug;
    return size_of(chunk_of(block));
}

std::size_t heapcore_size(const void* block) noexcept {
    debugger_scope debug;
    return usable_size(chunk_of(block));
}

int heapcore_malloc_check() noexcept {
    ensure_params();
    return 1;
}

}  // namespace veltra::container
