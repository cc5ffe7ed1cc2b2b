// The heap consistency walk.
#include "container/heap/detail/consistency.hpp"

#include <cstdarg>
#include <cstdio>

#include "container/heap/detail/bins.hpp"
#include "container/heap/detail/memory_debugger.hpp"

namespace veltra::container::detail {
namespace {

// MinGW's compiler checks printf formats as Microsoft's, which has no %z; the ANSI stdio the
// Windows builds use has it.
#ifdef __MINGW32__
std::string describe(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
std::string describe(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif
// Formats into a fixed buffer of 256 bytes: vsnprintf cuts a longer message at 255 characters and
// still terminates it. The result is copied into the returned string, so nothing refers to the
// buffer afterwards.
std::string describe(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// PRIOR_IN_USE must be set, not just IN_USE clear, because free neighbours are expected to have
// been merged. A chunk that follows a free chunk therefore does not count as free here, even if it
// is not in use itself.
bool is_free(const chunk* p) {
    return (p->size_and_flags & (in_use_bits | 4)) == PRIOR_IN_USE;
}

bool within_a_segment(const chunk* p) {
    // The subtraction is unsigned, so an address below segment_start wraps to a huge value and one
    // comparison covers both ends of the segment.
    for (const segment_record* s = &heap.first_segment; s != nullptr; s = s->next_segment) {
        if (address_of(p) - address_of(s->segment_start) < s->segment_length)
            return true;
    }
    return false;
}

bool in_small_bin(const chunk* p, std::size_t size) {
    const std::size_t index = small_index(size);
    // The mask has to be tested before the list is touched: small_bin_remove and
    // small_bin_take_front only clear the bit when the last chunk leaves, so the head of an
    // unmarked bin can still point to a chunk that is gone.
    if ((heap.small_bin_mask & bin_bit(index)) == 0)
        return false;
    const chunk* head = small_bin_head(index);
    for (const chunk* q = head->next_free; q != head; q = q->next_free) {
        if (q == p)
            return true;
    }
    return false;
}

bool in_tree_bin(const chunk* p, std::size_t size) {
    const std::size_t index = tree_index(size);
    const chunk* t = heap.tree_bin_roots[index];
    // Repeats the descent of tree_insert, so a chunk filed under the wrong path is not found. With
    // 64-bit words, size 0x140 belongs to bin 0 and is shifted by 57, which puts its bit 6 on top;
    // from a root of another size the walk goes to child 1 first.
    std::size_t key = size << tree_key_shift(index);
    while (t != nullptr && size_of(t) != size) {
        t = t->tree_child[(key >> (word_bits - 1)) & 1];
        key <<= 1;
    }
    if (t == nullptr)
        return false;
    const chunk* q = t;
    // The node is itself a member of its ring, hence the test at the end: a ring of one is still
    // compared once.
    do {
        if (q == p)
            return true;
        q = q->next_free;
    } while (q != t);
    return false;
}

// A free chunk in a bin: free bits, footer, not the victim or the top, inside a segment, the
// chunk above it in use and told so.
std::string check_binned(const chunk* p, std::size_t size) {
    if (!is_free(p) || size_of(p) != size)
        return describe("binned chunk %p reads %#zx, expected free size %#zx", (void*)p,
                        p->size_and_flags, size);
    // The victim and the top are free chunks kept outside the bins. check_segment leaves both out
    // of binned_free, so one of them in a bin would also upset the final comparison of counts.
    if (p == heap.victim_chunk || p == heap.top_chunk)
        return describe("binned chunk %p is the victim or the top", (void*)p);
    if (!within_a_segment(p) || !ok_address(p))
        return describe("binned chunk %p lies outside every segment", (void*)p);
    // A free chunk's size is repeated in the prior_size of the chunk after it; check_segment
    // compares the same field while walking upwards.
    const chunk* next = chunk_at(p, size);
    if (next->prior_size != size)
        return describe("binned chunk %p has footer %#zx", (void*)p, next->prior_size);
    return {};
}

std::string check_small_bins(std::size_t& binned) {
    for (std::size_t i = 0; i < small_bin_count; ++i) {
        if ((heap.small_bin_mask & bin_bit(i)) == 0)
            continue;
        // The index alone fixes the size of the chunks in a small bin. The lowest indexes stand
        // for sizes no chunk can have (bin 0 would hold size 0), so their mask bits must stay
        // clear.
        const std::size_t size = i << small_bin_shift;
        if (size < min_chunk_bytes || size % chunk_alignment != 0)
            return describe("small bin %zu of impossible size is marked", i);
        const chunk* head = small_bin_head(i);
        if (head->next_free == head)
            return describe("small bin %zu is marked but empty", i);
        // Trails one step behind q, so that both directions of the list are compared; after the
        // loop it is the last chunk, which the head must name as its prev_free.
        const chunk* back = head;
        for (const chunk* q = head->next_free; q != head; q = q->next_free) {
            if (q->prev_free != back)
                return describe("small bin %zu: %p does not link back", i, (void*)q);
            if (std::string problem = check_binned(q, size); !problem.empty())
                return problem;
            back = q;
            // The count runs on over the small bins walked so far, not just this one. The limit of
            // 2^28 chunks bounds the walk if a list does not return to its head.
            if (++binned > (std::size_t(1) << 28))
                return describe("small bin %zu does not close", i);
        }
        if (head->prev_free != back)
            return describe("small bin %zu: head does not link to its last chunk", i);
    }
    return {};
}

// A tree node and everything below it: the bin, the path bits of each size, the parents, the
// same-size rings.
std::string check_tree_node(const chunk* t, const chunk* parent, std::size_t index, unsigned depth,
                            std::size_t path, std::size_t& binned) {
    // The recorded tree_index matters as much as the size: tree_remove uses it to find the root
    // slot and the mask bit, so a wrong value would change another bin.
    const std::size_t size = size_of(t);
    if (t->tree_index != index || tree_index(size) != index || is_small(size))
        return describe("tree node %p of size %#zx sits in bin %zu (records %zu)", (void*)t, size,
                        index, t->tree_index);
    if (t->tree_parent != parent)
        return describe("tree node %p has the wrong parent", (void*)t);
    // The top `depth` bits of the key must equal the sides taken from the root. A node reached
    // through child 1 and then child 0 has depth 2 and path binary 10, so its key must start with
    // 10. The root is exempt, as a shift by word_bits would be undefined.
    const std::size_t key = size << tree_key_shift(index);
    if (depth != 0 && (key >> (word_bits - depth)) != path)
        return describe("tree node %p of size %#zx is off its key's path", (void*)t, size);
    const chunk* back = t;
    const chunk* q = t;
    do {
        if (std::string problem = check_binned(q, size); !problem.empty())
            return problem;
        // A null tree_parent is how tree_remove tells a ring member from a node; a member with a
        // parent would be taken out as if it held a place in the trie.
        if (q != t && (q->tree_parent != nullptr || size_of(q) != size))
            return describe("ring member %p of node %p is wrong", (void*)q, (void*)t);
        ++binned;
        q = q->next_free;
        // Compared after the step, so the last round also covers the node's own prev_free when q
        // arrives back at t.
        if (q->prev_free != back)
            return describe("tree ring of %p does not link back", (void*)t);
        back = q;
    } while (q != t);
    for (unsigned side = 0; side < 2; ++side) {
        const chunk* child = t->tree_child[side];
        if (child == nullptr)
            continue;
        // Bounds the recursion even if child links form a cycle, and keeps the shift of the path
        // test within the word.
        if (depth + 1 >= word_bits)
            return describe("tree bin %zu is deeper than a key", index);
        std::string problem =
            check_tree_node(child, t, index, depth + 1, (path << 1) | side, binned);
        if (!problem.empty())
            return problem;
    }
    return {};
}

std::string check_tree_bins(std::size_t& binned) {
    for (std::size_t i = 0; i < tree_bin_count; ++i) {
        const chunk* root = heap.tree_bin_roots[i];
        const bool marked = (heap.tree_bin_mask & bin_bit(i)) != 0;
        // The mask and the root must agree both ways. tree_insert looks only at the mask and then
        // reads through the root, so a set bit with a null root would make it follow a null
        // pointer.
        if (marked != (root != nullptr))
            return describe("tree bin %zu: mask bit %d, root %p", i, marked, (void*)root);
        if (root == nullptr)
            continue;
        // The slot's address stands in for a parent so that a root passes the same test as an
        // inner node. It is only compared, not read as a chunk.
        const chunk* slot = reinterpret_cast<const chunk*>(&heap.tree_bin_roots[i]);
        if (std::string problem = check_tree_node(root, slot, i, 0, 0, binned); !problem.empty())
            return problem;
    }
    return {};
}

// Sums built up by check_segment over successive calls; they describe the heap only once the whole
// segment list has been walked.
struct segment_totals {
    std::size_t lengths = 0;
    std::size_t in_use = 0;  // in-use chunk bytes, segment records left out
    // Free chunks other than the victim and the top, to be matched against the number found by
    // walking the bins.
    std::size_t binned_free = 0;
    bool top_seen = false;
    bool victim_seen = false;
};

// The closed end of a segment: a record chunk and fenceposts up to `end`.
std::string check_closed_end(const chunk* record, std::uintptr_t end) {
    // PRIOR_IN_USE is masked out because the chunk before the record may be free or in use; the
    // caller has already compared that bit with the predecessor.
    if ((record->size_and_flags & ~PRIOR_IN_USE) != (segment_record_chunk | IN_USE))
        return describe("segment record chunk %p reads %#zx", (void*)record,
                        record->size_and_flags);
    const chunk* post = chunk_at(record, segment_record_chunk);
    for (; address_of(&post->size_and_flags) < end; post = chunk_at(post, word_bytes)) {
        if (post->size_and_flags != fencepost)
            return describe("fencepost at %p reads %#zx", (void*)&post->size_and_flags,
                            post->size_and_flags);
    }
    // The segment's record is stored in the user bytes of this chunk. It must be the target of
    // some next_segment link; heap.first_segment is where the list starts and is not looked for.
    const auto* held = static_cast<const segment_record*>(user_of(const_cast<chunk*>(record)));
    for (const segment_record* s = &heap.first_segment; s != nullptr; s = s->next_segment) {
        if (s->next_segment == held)
            return {};
    }
    return describe("record chunk %p holds no listed record", (void*)record);
}

std::string check_segment(const segment_record* s, segment_totals& totals) {
    const std::uintptr_t start = address_of(s->segment_start);
    const std::uintptr_t end = start + s->segment_length;
    if (s->segment_bits != 1 || s->segment_length < min_chunk_bytes + top_reserve)
        return describe("segment %p: bits %zu, length %#zx", (void*)s->segment_start,
                        s->segment_bits, s->segment_length);
    if (start < address_of(heap.lowest_address))
        return describe("segment %p lies below lowest_address", (void*)s->segment_start);
    totals.lengths += s->segment_length;
    chunk* q = align_as_chunk(s->segment_start);
    // Nothing precedes the first chunk, which must nevertheless have PRIOR_IN_USE set, so that
    // merging does not reach below the segment.
    bool previous_free = false;
    std::size_t previous_size = 0;
    for (;;) {
        // Tested before the header is read, so that the walk does not run past the end of the
        // segment.
        if (address_of(q) + min_chunk_bytes > end)
            return describe("segment %p runs out without an end", (void*)s->segment_start);
        if (prior_in_use(q) == previous_free)
            return describe("chunk %p: PRIOR_IN_USE disagrees with its predecessor", (void*)q);
        // prior_size is a footer only when the chunk before is free, so it is not compared
        // otherwise.
        if (previous_free && q->prior_size != previous_size)
            return describe("chunk %p: footer %#zx, predecessor size %#zx", (void*)q, q->prior_size,
                            previous_size);
        // The top is handled before the ordinary chunk tests because it ends the walk: its bytes
        // plus top_reserve must reach exactly to the end of the segment, and the header after it
        // must read top_reserve.
        if (q == heap.top_chunk) {
            if (s != &heap.first_segment)
                return describe("the top is not in the head segment");
            if (previous_free)
                return describe("a free chunk touches the top");
            if (q->size_and_flags != (heap.top_bytes | PRIOR_IN_USE) ||
                heap.top_bytes % chunk_alignment != 0 ||
                address_of(q) + heap.top_bytes + top_reserve != end ||
                chunk_at(q, heap.top_bytes)->size_and_flags != top_reserve)
                return describe("top %p of %#zx bytes is malformed", (void*)q, heap.top_bytes);
            totals.top_seen = true;
            return {};
        }
        const std::size_t size = size_of(q);
        // These tests come before `next` is used: the minimum size guarantees that the walk
        // advances, and the two extra words keep the next chunk's prior_size and size_and_flags
        // inside the segment.
        if ((q->size_and_flags & 4) != 0 || (q->size_and_flags & in_use_bits) == 0 ||
            size < min_chunk_bytes || size % chunk_alignment != 0 ||
            address_of(q) + size + word_bytes + word_bytes > end)
            return describe("chunk %p reads %#zx", (void*)q, q->size_and_flags);
        chunk* next = chunk_at(q, size);
        if (is_free(q)) {
            if (previous_free)
                return describe("free chunks %p and its predecessor touch", (void*)q);
            if (q == heap.victim_chunk) {
                if (size != heap.victim_bytes)
                    return describe("victim %p is %#zx bytes, victim_bytes %#zx", (void*)q, size,
                                    heap.victim_bytes);
                if (next->prior_size != size)
                    return describe("victim %p has footer %#zx", (void*)q, next->prior_size);
                totals.victim_seen = true;
            } else {
                // Looks the chunk up by its size, which shows that no free chunk was lost from the
                // bins; the walks over the bins check the opposite direction.
                if (!(is_small(size) ? in_small_bin(q, size) : in_tree_bin(q, size)))
                    return describe("free chunk %p of %#zx bytes is in no bin", (void*)q, size);
                ++totals.binned_free;
            }
        } else if (next->size_and_flags == fencepost) {
            // A segment ends either in the top or in a record chunk with fenceposts. The head
            // segment may not be closed while the top lies in it.
            if (s == &heap.first_segment && heap.top_chunk != nullptr &&
                address_of(heap.top_chunk) - start < s->segment_length)
                return describe("the head segment is closed");
            return check_closed_end(q, end);
        } else {
            totals.in_use += size;
        }
        previous_free = is_free(q);
        previous_size = size;
        q = next;
    }
}

}  // namespace

// Returns an empty string if the structure holds, otherwise the first problem met. It needs no
// list of live blocks, so it cannot tell a leaked block from one in use. The lock is declared
// after the debugger scope and so is released before that scope ends.
std::string heap_structure_problem() {
    debugger_scope debug;
    heap_lock_guard hold;
    // Without a top there are no segments to walk, and the rest of the state must be in its empty
    // form.
    if (heap.top_chunk == nullptr) {
        if (heap.small_bin_mask != 0 || heap.tree_bin_mask != 0 || heap.victim_bytes != 0 ||
            heap.victim_chunk != nullptr || heap.top_bytes != 0)
            return "a heap without memory has bins, a victim or a top";
        return {};
    }
    if ((heap.victim_bytes == 0) != (heap.victim_chunk == nullptr))
        return describe("victim %p with %#zx bytes", (void*)heap.victim_chunk, heap.victim_bytes);
    if (heap.victim_bytes != 0 &&
        (heap.victim_bytes < min_chunk_bytes || !is_free(heap.victim_chunk)))
        return describe("victim %p is not a free chunk", (void*)heap.victim_chunk);
    if (heap.peak_footprint_bytes < heap.footprint_bytes)
        return "peak_footprint_bytes is below footprint_bytes";
    if (heap.release_countdown == 0)
        return "release_countdown is 0";

    segment_totals totals;
    std::size_t segments = 0;
    for (const segment_record* s = &heap.first_segment; s != nullptr; s = s->next_segment) {
        // The limit of 2^20 segments ends the walk if the list loops back on itself.
        if (++segments > (std::size_t(1) << 20))
            return "the segment list does not end";
        if (std::string problem = check_segment(s, totals); !problem.empty())
            return problem;
    }
    if (!totals.top_seen)
        return "the top is in no segment";
    if (heap.victim_chunk != nullptr && !totals.victim_seen)
        return "the victim is in no segment";
    // Only a lower bound, because footprint_bytes also covers direct mappings, which are in no
    // segment. heap_consistency_problem can demand equality since it is given the blocks.
    if (heap.footprint_bytes < totals.lengths)
        return describe("footprint %#zx is below the segments' %#zx", heap.footprint_bytes,
                        totals.lengths);

    std::size_t binned = 0;
    if (std::string problem = check_small_bins(binned); !problem.empty())
        return problem;
    if (std::string problem = check_tree_bins(binned); !problem.empty())
        return problem;
    // The segment walk found every free chunk in its bin, so equal counts rule out extras: with 5
    // free chunks and 6 binned, some entry is listed twice or is not a chunk the walk came across.
    if (binned != totals.binned_free)
        return describe("%zu chunks in bins, %zu free chunks in the segments", binned,
                        totals.binned_free);
    return {};
}

// `live_blocks` must hold every block in use exactly once, with no null entries. The structure
// check releases the lock before it is taken again here, so other threads must leave the heap
// alone during the call, or their changes show up as mismatches.
std::string heap_consistency_problem(std::span<void* const> live_blocks) {
    if (std::string problem = heap_structure_problem(); !problem.empty())
        return problem;
    debugger_scope debug;
    heap_lock_guard hold;
    std::size_t counted = 0, in_segments = 0, direct = 0;
    for (void* block : live_blocks) {
        const chunk* p = chunk_of(block);
        if (!counts_in_use(p))
            return describe("live block %p reads free", block);
        counted += size_of(p);
        if (is_direct(p)) {
            // A direct chunk's size, its prior_size and direct_foot together make up the mapping's
            // share of footprint_bytes. In this case prior_size is not the footer of a free
            // neighbour.
            direct += size_of(p) + p->prior_size + direct_foot;
            if (chunk_at(p, size_of(p))->size_and_flags != fencepost)
                return describe("direct block %p lost its fencepost", block);
        } else {
            in_segments += size_of(p);
        }
    }
    // Covers segment and direct blocks together; a block left out of the list or given twice makes
    // the sums differ.
    if (in_use_counter != counted)
        return describe("in_use_counter %#zx, live chunks %#zx", in_use_counter, counted);
    // The segments are walked again only for their totals, as those of the structure check were
    // local to it. Without a top they stay zero, and then only direct blocks can be live.
    segment_totals totals;
    if (heap.top_chunk != nullptr) {
        for (const segment_record* s = &heap.first_segment; s != nullptr; s = s->next_segment)
            check_segment(s, totals);
    }
    // Finds chunks marked in use that no live block accounts for: a lost chunk of 0x40 bytes makes
    // the segment total 0x40 larger than the live sum.
    if (totals.in_use != in_segments)
        return describe("in-use chunks %#zx in the segments, live %#zx", totals.in_use,
                        in_segments);
    // Must match exactly: segments of 0x20000 bytes and one direct mapping of 0x41000 require a
    // footprint of 0x61000.
    if (heap.footprint_bytes != totals.lengths + direct)
        return describe("footprint %#zx, segments %#zx and direct mappings %#zx",
                        heap.footprint_bytes, totals.lengths, direct);
    return {};
}

}  // namespace veltra::container::detail
