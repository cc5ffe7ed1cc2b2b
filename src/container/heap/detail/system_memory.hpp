// System memory: segments (runs of mapped memory holding chunks, the top chunk at the high end
// of the newest), chunks mapped by themselves (direct chunks), trimming and the release of empty
// segments. All run under the heap lock.
#ifndef VELTRA_CONTAINER_HEAP_DETAIL_SYSTEM_MEMORY_HPP
#define VELTRA_CONTAINER_HEAP_DETAIL_SYSTEM_MEMORY_HPP

#include "container/heap/detail/state.hpp"

namespace veltra::container::detail {

// Whether a request may be served by a direct mapping (while the mode allows them at all);
// batch calls refuse them, so that every group lies in a segment.
enum class direct_mapping : bool { refused, allowed };

// Serves a chunk of nb bytes from new system memory (a direct mapping, an extension of a
// segment or a new segment); the user address, or null.
void* grow_system(std::size_t nb, direct_mapping direct) noexcept;
// Keeps a direct chunk as it is when it already suits nb bytes without too much slack.
chunk* resize_direct(chunk* p, std::size_t nb) noexcept;
// Installs the top chunk (aligning it) and reloads the trim trigger.
void set_top(chunk* p, std::size_t size) noexcept;
// Gives the top's tail beyond pad bytes and every empty segment back; true if anything went.
bool trim_top(std::size_t pad) noexcept;
// Unmaps segments that hold a single free chunk; the bytes released.
std::size_t release_empty_segments() noexcept;
// Releases a run of whole system regions, all or none; true on success.
bool unmap_region(char* start, std::size_t length) noexcept;

inline void add_footprint(std::size_t bytes) noexcept {
    store_shared(heap.footprint_bytes, heap.footprint_bytes + bytes);
    if (heap.footprint_bytes > heap.peak_footprint_bytes)
        heap.peak_footprint_bytes = heap.footprint_bytes;
}
inline void remove_footprint(std::size_t bytes) noexcept {
    store_shared(heap.footprint_bytes, heap.footprint_bytes - bytes);
}

// Splits nb bytes (less than top_bytes) off the bottom of the top chunk; their user address.
inline void* split_top(std::size_t nb) noexcept {
    chunk* p = heap.top_chunk;
    heap.top_bytes -= nb;
    heap.top_chunk = chunk_at(p, nb);
    heap.top_chunk->size_and_flags = heap.top_bytes | PRIOR_IN_USE;
    p->size_and_flags = nb | in_use_bits;
    return user_of(p);
}

// The segment holding address p, or null.
inline segment_record* segment_holding(const void* p) noexcept {
    for (segment_record* s = &heap.first_segment; s != nullptr; s = s->next_segment) {
        if (address_of(p) - address_of(s->segment_start) < s->segment_length)
            return s;
    }
    return nullptr;
}

}  // namespace veltra::container::detail

#endif  // VELTRA_CONTAINER_HEAP_DETAIL_SYSTEM_MEMORY_HPP
