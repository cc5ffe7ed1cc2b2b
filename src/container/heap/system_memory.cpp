// System memory: segments, direct chunks, trimming, empty segments, and the exported
// heapcore_trim and heapcore_mallopt.
//
// The end of the top's segment:       The end of a closed segment (E = its end):
//   ... | top chunk | 40-byte reserve    ... | record chunk (24) | fenceposts (7) ... | E
// The reserve's first header word holds its size; when a new segment that does not touch the
// top's takes over, a record chunk holding the old head record and fenceposts are written
// there (figures for 4-byte words).
#include "container/heap/detail/system_memory.hpp"

#include "container/heap/detail/bins.hpp"
#include "container/heap/detail/memory_debugger.hpp"
#include "platform/platform.hpp"
#include "veltra/container/heapcore.hpp"

namespace veltra::container {
namespace detail {
namespace {

// Masking works because the unit is a power of two, which init_params and heapcore_mallopt both
// enforce. With a unit of 0x10000, 0x12345 becomes 0x20000. A request near SIZE_MAX wraps to a
// small result, so callers compare the result with nb.
std::size_t granularity_align(std::size_t bytes) noexcept {
    // Read once, since heapcore_mallopt can change it without the heap lock and both uses below
    // must agree.
    const std::size_t unit = load_shared(params.granularity_bytes);
    return (bytes + unit - 1) & ~(unit - 1);
}

void* obtain_region(std::size_t length, std::uint32_t extra_type) noexcept {
    void* region = platform::virtual_alloc(
        nullptr, length, platform::mem_reserve | platform::mem_commit | extra_type,
        platform::page_readwrite);
    if (region != nullptr)
        region_obtained(region, length);
    return region;
}

// The bound only moves down. It must cover a region before ok_address is asked about chunks in it.
void lower_lowest_address(char* base) noexcept {
    if (heap.lowest_address == nullptr || base < heap.lowest_address)
        heap.lowest_address = base;
}

// Gives a large request a region of its own, with no segment record, so it counts in the footprint
// but walks over the segments never meet it. The region divides into offset, chunk and
// direct_foot, which add up to length.
void* map_direct(std::size_t nb) noexcept {
    const std::size_t length = granularity_align(nb + direct_padding);
    // Catches a sum that wrapped in the padding or in the rounding.
    if (length <= nb)
        return nullptr;
    char* base = static_cast<char*>(obtain_region(length, platform::mem_top_down));
    if (base == nullptr)
        return nullptr;
    const std::size_t offset = align_offset(address_of(base) + user_offset);
    const std::size_t size = length - offset - direct_foot;
    chunk* p = chunk_at(base, offset);
    // The distance back to the region's start, from which the base can be recovered.
    p->prior_size = offset;
    // Neither in-use bit is set, unlike the header of a block carved from a segment.
    p->size_and_flags = size;
    chunk_at(p, size)->size_and_flags = fencepost;
    chunk_at(p, size + word_bytes)->size_and_flags = 0;
    lower_lowest_address(base);
    add_footprint(length);
    return user_of(p);
}

void init_bins() noexcept {
    for (std::size_t i = 0; i < small_bin_count; ++i) {
        chunk* head = small_bin_head(i);
        // An empty bin is a ring of one, so linking and unlinking need no null case.
        head->next_free = head->prev_free = head;
    }
}

// Carves nb bytes from new memory at `base` that lies directly below the segment whose old
// start is `old_start`; the rest up to the old first chunk joins that chunk's neighbourhood.
void* prepend(char* base, char* old_start, std::size_t nb) noexcept {
    // The new memory splits into the block p, then the remainder q, which runs up to the old first
    // chunk. If the two chunk starts are 0x10000 apart and nb is 0x100, rest is 0xFF00.
    chunk* p = align_as_chunk(base);
    chunk* first = align_as_chunk(old_start);
    std::size_t rest = address_of(first) - address_of(p) - nb;
    chunk* q = chunk_at(p, nb);
    p->size_and_flags = nb | in_use_bits;
    // The top and the victim are tracked by the heap record and not by a bin, so each simply grows
    // downwards to start at q. The top's end stays put, and so does its reserve.
    if (first == heap.top_chunk) {
        heap.top_bytes += rest;
        heap.top_chunk = q;
        q->size_and_flags = heap.top_bytes | PRIOR_IN_USE;
    } else if (first == heap.victim_chunk) {
        heap.victim_bytes += rest;
        heap.victim_chunk = q;
        set_free_size(q, heap.victim_bytes);
    } else {
        // Only PRIOR_IN_USE set means the old first chunk is itself free and binned. It leaves its
        // bin before the merge because its size, and with it its bin, changes.
        if ((first->size_and_flags & in_use_bits) == PRIOR_IN_USE) {
            const std::size_t first_size = size_of(first);
            bin_remove(first, first_size);
            first = chunk_at(first, first_size);
            rest += first_size;
        }
        make_free(q, rest);
        bin_insert(q, rest);
    }
    return user_of(p);
}

// Closes the top's segment with its record and fenceposts and installs new memory as the top
// of a new head segment.
void add_segment(char* base, std::size_t length) noexcept {
    // Saved first, because set_top below replaces heap.top_chunk while the old top still has to be
    // closed.
    chunk* old_top = heap.top_chunk;
    segment_record* old_segment = segment_holding(old_top);
    char* old_end = old_segment->segment_start + old_segment->segment_length;
    char* raw = old_end - segment_tail_span;
    chunk* record_chunk = chunk_at(raw, align_offset(address_of(raw) + user_offset));
    // A gap too small to be a chunk could not be binned, so the record then starts at the old top
    // itself and takes the gap in.
    if (address_of(record_chunk) < address_of(old_top) + min_chunk_bytes)
        record_chunk = old_top;
    auto* record = static_cast<segment_record*>(user_of(record_chunk));

    set_top(chunk_at(base, 0), length - top_reserve);

    record_chunk->size_and_flags = segment_record_chunk | in_use_bits;
    *record = heap.first_segment;
    // The head record always sits in the heap state and describes the top's segment. Its old
    // contents were copied into the old segment's tail just above; overwriting it before that copy
    // would lose the rest of the list.
    heap.first_segment = {base, length, record, 1};

    chunk* post = chunk_at(record_chunk, segment_record_chunk);
    // One fencepost per word, until the next header word would fall at or past the segment's end.
    // A walk that steps off the record chunk therefore stops inside the segment.
    for (;;) {
        post->size_and_flags = fencepost;
        chunk* next = chunk_at(post, word_bytes);
        if (address_of(&next->size_and_flags) >= address_of(old_end))
            break;
        post = next;
    }
    // What is left of the old top becomes an ordinary free chunk; nothing is left when the record
    // took its place.
    if (record_chunk != old_top) {
        const std::size_t rest = address_of(record_chunk) - address_of(old_top);
        make_free(old_top, rest);
        bin_insert(old_top, rest);
    }
}

// Whether some segment record lives inside segment s (then its tail cannot go).
bool holds_a_record(const segment_record* s) noexcept {
    for (segment_record* r = &heap.first_segment; r != nullptr; r = r->next_segment) {
        // The subtraction is unsigned: a record below the segment wraps to a huge value, so one
        // comparison tests both ends.
        if (address_of(r) - address_of(s->segment_start) < s->segment_length)
            return true;
    }
    return false;
}

}  // namespace

// Expects size without the reserve, which must lie directly behind it. An unaligned p is moved up
// and size shrinks to match, so the end stays fixed; an aligned top passes through unchanged.
void set_top(chunk* p, std::size_t size) noexcept {
    const std::size_t offset = align_offset(address_of(user_of(p)));
    p = chunk_at(p, offset);
    size -= offset;
    heap.top_chunk = p;
    heap.top_bytes = size;
    p->size_and_flags = size | PRIOR_IN_USE;
    chunk_at(p, size)->size_and_flags = top_reserve;
    // Also rearms trimming after trim_top has set the trigger to SIZE_MAX.
    heap.trim_trigger = load_shared(params.trim_threshold_bytes);
}

// Tries a direct mapping first, then new segment memory, which extends the top, goes below an
// existing segment or starts a new one. Null means that the system refused or the size overflowed.
void* grow_system(std::size_t nb, direct_mapping direct) noexcept {
    ensure_params();
    // An empty top rules out direct mapping, so the first request of all sets up a segment and the
    // bins. A failed mapping falls through to segment memory.
    if (direct == direct_mapping::allowed && (heap.mode_bits & mode_direct_mapping) != 0 &&
        nb >= load_shared(params.direct_threshold_bytes) && heap.top_bytes != 0) {
        if (void* block = map_direct(nb))
            return block;
    }
    const std::size_t length = granularity_align(nb + segment_padding);
    if (length <= nb)
        return nullptr;
    char* base = static_cast<char*>(obtain_region(length, 0));
    if (base == nullptr)
        return nullptr;
    add_footprint(length);

    if (heap.top_chunk == nullptr) {
        lower_lowest_address(base);
        heap.first_segment = {base, length, nullptr, 1};
        heap.state_stamp = params.params_stamp;
        heap.release_countdown = release_check_rate;
        init_bins();
        set_top(chunk_at(base, 0), length - top_reserve);
    } else {
        segment_record* below = &heap.first_segment;
        while (below != nullptr && base != below->segment_start + below->segment_length)
            below = below->next_segment;
        // Only the top can grow upwards into the new memory; a closed segment ends in fenceposts.
        if (below != nullptr && segment_holding(heap.top_chunk) == below) {
            below->segment_length += length;
            // The reserve was already deducted once, so the whole length is added: 0x10000 - 40
            // grown by 0x10000 gives 0x20000 - 40, and set_top writes the reserve's header at the
            // new end.
            set_top(heap.top_chunk, heap.top_bytes + length);
        } else {
            lower_lowest_address(base);
            segment_record* above = &heap.first_segment;
            while (above != nullptr && above->segment_start != base + length)
                above = above->next_segment;
            if (above != nullptr) {
                char* old_start = above->segment_start;
                above->segment_start = base;
                above->segment_length += length;
                // prepend has already carved the block, so the split of the top below is skipped.
                return prepend(base, old_start, nb);
            }
            add_segment(base, length);
        }
    }

    // Strictly less, so the top keeps at least some bytes after the split.
    return nb < heap.top_bytes ? split_top(nb) : nullptr;
}

// Never remaps: it returns p when the chunk fits without too much waste, and null when the block
// cannot stay as it is. With a granularity of 0x10000, a chunk of 0x50000 still serves nb =
// 0x30000, but not a request 8 bytes smaller.
chunk* resize_direct(chunk* p, std::size_t nb) noexcept {
    if (is_small(nb))
        return nullptr;
    const std::size_t size = size_of(p);
    if (size >= nb + word_bytes && size - nb <= 2 * load_shared(params.granularity_bytes))
        return p;
    return nullptr;
}

// A run may span several system allocations, since adjacent ones are joined into one segment. Each
// can only be released whole and from its own base, so a run that starts or ends inside one is
// refused.
bool unmap_region(char* start, std::size_t length) noexcept {
    // Check every region first: a run that fails anywhere stays whole.
    for (int pass = 0; pass < 2; ++pass) {
        char* at = start;
        for (std::size_t left = length; left != 0;) {
            platform::memory_basic_information info;
            if (platform::virtual_query(at, info, sizeof info) == 0 || info.base_address != at ||
                info.allocation_base != at || info.state != platform::mem_commit ||
                info.region_size > left) {
                if (pass == 0)
                    return false;
                integrity_failure();
            }
            if (pass == 1 && !platform::virtual_free(at, 0, platform::mem_release)) {
                // A later region refusing after earlier ones went leaves the heap with a hole
                // it cannot describe.
                if (at != start)
                    integrity_failure();
                // Nothing has been released yet, so the caller can keep the memory as it was.
                return false;
            }
            at += info.region_size;
            left -= info.region_size;
        }
    }
    region_released(start, length);
    return true;
}

bool trim_top(std::size_t pad) noexcept {
    ensure_params();
    if (pad >= max_request || heap.top_chunk == nullptr)
        return false;
    std::size_t released = 0;
    pad += top_reserve;
    if (heap.top_bytes > pad) {
        const std::size_t unit = load_shared(params.granularity_bytes);
        // Whole units above pad, always keeping between one byte and one unit of the excess. With
        // a unit of 0x10000 and an excess of 0x28000, the quotient is 3, so 0x20000 goes and
        // 0x8000 stays.
        const std::size_t extra = ((heap.top_bytes - pad + (unit - 1)) / unit - 1) * unit;
        segment_record* s = segment_holding(heap.top_chunk);
        if (extra != 0 && s->segment_length >= extra && !holds_a_record(s) &&
            unmap_region(s->segment_start + s->segment_length - extra, extra)) {
            s->segment_length -= extra;
            remove_footprint(extra);
            set_top(heap.top_chunk, heap.top_bytes - extra);
            released = extra;
        }
    }
    released += release_empty_segments();
    // A fruitless trim would be repeated for as long as the top stays above the trigger; this puts
    // it out of reach until set_top reloads it.
    if (released == 0 && heap.top_bytes > heap.trim_trigger)
        heap.trim_trigger = SIZE_MAX;
    return released != 0;
}

std::size_t release_empty_segments() noexcept {
    std::size_t released = 0;
    std::size_t walked = 0;
    segment_record* previous = &heap.first_segment;
    // The head is skipped: it is the top's segment, and its record is not in segment memory.
    segment_record* s = previous->next_segment;
    while (s != nullptr) {
        char* start = s->segment_start;
        const std::size_t length = s->segment_length;
        // Read before the release, which takes the record s along with the segment.
        segment_record* next = s->next_segment;
        ++walked;
        chunk* c = align_as_chunk(start);
        const std::size_t size = size_of(c);
        // The segment is empty when its first chunk is free and reaches the tail that add_segment
        // closed.
        if ((c->size_and_flags & in_use_bits) == PRIOR_IN_USE &&
            address_of(c) + size >= address_of(start) + length - top_reserve) {
            if (c == heap.victim_chunk) {
                heap.victim_chunk = nullptr;
                heap.victim_bytes = 0;
            } else {
                tree_remove(c);
            }
            if (unmap_region(start, length)) {
                released += length;
                remove_footprint(length);
                previous->next_segment = next;  // s itself lived in the released memory
                s = next;
                continue;
            }
            // The system kept the region, so the chunk becomes findable again. A former victim
            // goes into the tree as well, its victim role having been cleared above.
            tree_insert(c, size);
        }
        previous = s;
        s = next;
    }
    // With more segments than the usual rate, the next search waits longer, in step with the
    // length of the walk.
    heap.release_countdown = walked > release_check_rate ? walked : release_check_rate;
    return released;
}

}  // namespace detail

int heapcore_trim(std::size_t pad) noexcept {
    using namespace detail;
    // Must precede the heap lock: init_params takes the process-wide lock, which comes first in
    // the lock order, and sets heap.lock_word to 0.
    ensure_params();
    debugger_scope debug;
    heap_lock_guard hold;
    return trim_top(pad) ? 1 : 0;
}

int heapcore_mallopt(int parameter, int value) noexcept {
    using namespace detail;
    // Without this, a later initialisation would overwrite the setting with the defaults, and the
    // page size checked below would still be 0.
    ensure_params();
    // Going through unsigned keeps other negative values from being sign-extended to the width of
    // size_t.
    const std::size_t setting = value == param_no_limit ? SIZE_MAX : static_cast<unsigned>(value);
    switch (parameter) {
        case param_trim_threshold:
            // Takes effect at the next set_top, which copies it into the trigger.
            store_shared(params.trim_threshold_bytes, setting);
            return 1;
        case param_granularity:
            // SIZE_MAX is no power of two, so "no limit" is refused here, as is 0 for being below
            // the page size.
            if (setting < params.page_bytes || (setting & (setting - 1)) != 0)
                return 0;
            store_shared(params.granularity_bytes, setting);
            return 1;
        case param_direct_threshold:
            store_shared(params.direct_threshold_bytes, setting);
            return 1;
        default:
            return 0;
    }
}

}  // namespace veltra::container
