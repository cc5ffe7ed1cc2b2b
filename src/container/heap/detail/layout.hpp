// The chunk format of the heap: sizes and offsets computed from the machine word, the flag bits
// of a chunk header, and the small helpers that read and write headers and footers.
//
//   word 0  prior_size      the previous chunk's size while that chunk is free (its footer),
//                           else its last user word; a direct chunk's offset in its mapping
//   word 1  size_and_flags  chunk size | IN_USE (2) | PRIOR_IN_USE (1)
//   word 2  next_free       user data from here on while in use; bin links while free
//   word 3  prev_free
//   word 4-7                tree links of a free chunk of min_large_bytes or more
//
// Every figure is derived from the word; the static_asserts pin the 32-bit values.
#ifndef VELTRA_CONTAINER_HEAP_DETAIL_LAYOUT_HPP
#define VELTRA_CONTAINER_HEAP_DETAIL_LAYOUT_HPP

#include <cstddef>
#include <cstdint>

namespace veltra::container::detail {

inline constexpr std::size_t word_bytes = sizeof(std::size_t);
inline constexpr unsigned word_bits = 8 * sizeof(std::size_t);
inline constexpr bool four_byte_words = word_bytes == 4;

// Every chunk and every user address is aligned to two words.
inline constexpr std::size_t chunk_alignment = 2 * word_bytes;
inline constexpr std::size_t alignment_mask = chunk_alignment - 1;
inline constexpr std::size_t min_chunk_bytes = 4 * word_bytes;
// In-use overhead: an ordinary chunk pays its header word, a direct chunk two words.
inline constexpr std::size_t chunk_overhead = word_bytes;
inline constexpr std::size_t direct_chunk_overhead = 2 * word_bytes;
// From a chunk to its user address.
inline constexpr std::size_t user_offset = 2 * word_bytes;
// Requests below this still take a whole smallest chunk.
inline constexpr std::size_t min_request = min_chunk_bytes - chunk_overhead - 1;
// Requests of this size or more always fail: their padding would wrap.
inline constexpr std::size_t max_request = std::size_t(0) - (min_chunk_bytes << 2);

static_assert(!four_byte_words || chunk_alignment == 8);
static_assert(!four_byte_words || min_chunk_bytes == 16);
static_assert(!four_byte_words || (chunk_overhead == 4 && direct_chunk_overhead == 8));
static_assert(!four_byte_words || min_request == 11);
static_assert(!four_byte_words || max_request == 0xFFFFFFC0u);

// Bins. Small bin i holds chunks of exactly i << small_bin_shift bytes; chunks of
// min_large_bytes and more go to the 32 tree bins.
inline constexpr std::size_t small_bin_count = 32;
inline constexpr std::size_t tree_bin_count = 32;
inline constexpr unsigned small_bin_shift = 3;
inline constexpr unsigned tree_bin_shift = 8;
inline constexpr std::size_t min_large_bytes = std::size_t(1) << tree_bin_shift;
inline constexpr std::size_t largest_small_chunk = min_large_bytes - chunk_alignment;
inline constexpr std::size_t max_small_request =
    min_large_bytes - 1 - alignment_mask - chunk_overhead;

static_assert(!four_byte_words || largest_small_chunk == 248);
static_assert(!four_byte_words || max_small_request == 244);

// The flag bits of size_and_flags; the size is the header with its three low bits cleared.
inline constexpr std::size_t PRIOR_IN_USE = 1;
inline constexpr std::size_t IN_USE = 2;
inline constexpr std::size_t in_use_bits = PRIOR_IN_USE | IN_USE;
inline constexpr std::size_t flag_bits = 7;

// The header of a fencepost: one word with both in-use bits. It closes segments and direct
// chunks so that walks and merges stop there.
inline constexpr std::size_t fencepost = word_bytes | in_use_bits;
static_assert(!four_byte_words || fencepost == 7);

constexpr std::size_t pad_request(std::size_t bytes) noexcept {
    return bytes < min_request ? min_chunk_bytes
                               : (bytes + chunk_overhead + alignment_mask) & ~alignment_mask;
}

// The record of a segment of system memory: four words.
struct segment_record {
    char* segment_start;
    std::size_t segment_length;
    segment_record* next_segment;
    std::size_t segment_bits;  // 1: obtained by mapping (every segment)
};

// The chunk that holds a closed segment's record, and the reserve behind the top chunk at the
// end of the top's segment: room for that record chunk and its fenceposts.
inline constexpr std::size_t segment_record_chunk = pad_request(sizeof(segment_record));
inline constexpr std::size_t top_reserve = segment_record_chunk + min_chunk_bytes;
// Padding added to a request that needs a new segment, and to one mapped by itself.
inline constexpr std::size_t segment_padding = top_reserve + chunk_alignment;
inline constexpr std::size_t direct_padding = 6 * word_bytes + alignment_mask;
// Behind a direct chunk: a fencepost and a zero word, inside these bytes.
inline constexpr std::size_t direct_foot = 4 * word_bytes;
// How far below a segment's end its record chunk is placed when the segment is closed.
inline constexpr std::size_t segment_tail_span =
    segment_record_chunk + 4 * word_bytes + alignment_mask;

static_assert(!four_byte_words || (sizeof(segment_record) == 16 && segment_record_chunk == 24));
static_assert(!four_byte_words || top_reserve == 40);
static_assert(!four_byte_words || segment_padding == 48);
static_assert(!four_byte_words || (direct_padding == 31 && direct_foot == 16));
static_assert(!four_byte_words || segment_tail_span == 47);

struct chunk {
    std::size_t prior_size;
    std::size_t size_and_flags;
    chunk* next_free;
    chunk* prev_free;
    // Free chunks of min_large_bytes or more only.
    chunk* tree_child[2];
    chunk* tree_parent;
    std::size_t tree_index;
};

inline chunk* chunk_at(const void* base, std::size_t offset) noexcept {
    return reinterpret_cast<chunk*>(const_cast<char*>(static_cast<const char*>(base)) + offset);
}
inline chunk* chunk_below(const void* base, std::size_t offset) noexcept {
    return reinterpret_cast<chunk*>(const_cast<char*>(static_cast<const char*>(base)) - offset);
}
inline chunk* chunk_of(const void* user) noexcept {
    return chunk_below(user, user_offset);
}
inline void* user_of(chunk* p) noexcept {
    return reinterpret_cast<char*>(p) + user_offset;
}
inline std::uintptr_t address_of(const void* p) noexcept {
    return reinterpret_cast<std::uintptr_t>(p);
}

inline std::size_t size_of(const chunk* p) noexcept {
    return p->size_and_flags & ~flag_bits;
}
inline chunk* next_chunk(chunk* p) noexcept {
    return chunk_at(p, size_of(p));
}
inline bool prior_in_use(const chunk* p) noexcept {
    return (p->size_and_flags & PRIOR_IN_USE) != 0;
}
// The chunk's own IN_USE bit (a direct chunk has it clear).
inline bool marked_in_use(const chunk* p) noexcept {
    return (p->size_and_flags & IN_USE) != 0;
}
// In use for the integrity checks: anything but a free chunk, so direct chunks count.
inline bool counts_in_use(const chunk* p) noexcept {
    return (p->size_and_flags & in_use_bits) != PRIOR_IN_USE;
}
inline bool is_direct(const chunk* p) noexcept {
    return (p->size_and_flags & in_use_bits) == 0;
}
inline std::size_t usable_size(const chunk* p) noexcept {
    return size_of(p) - (is_direct(p) ? direct_chunk_overhead : chunk_overhead);
}

// Distance that moves an address up to the chunk alignment.
inline std::size_t align_offset(std::uintptr_t address) noexcept {
    return (chunk_alignment - (address & alignment_mask)) & alignment_mask;
}
// The chunk at `base` moved up so that its user address is aligned.
inline chunk* align_as_chunk(char* base) noexcept {
    return chunk_at(base, align_offset(address_of(base) + user_offset));
}

// Mark a chunk in use with size s: its own PRIOR_IN_USE bit is kept, the chunk above learns
// that its predecessor is in use.
inline void mark_in_use(chunk* p, std::size_t s) noexcept {
    p->size_and_flags = (p->size_and_flags & PRIOR_IN_USE) | s | IN_USE;
    chunk_at(p, s)->size_and_flags |= PRIOR_IN_USE;
}
// The same for a chunk whose predecessor is known to be in use.
inline void mark_in_use_after_in_use(chunk* p, std::size_t s) noexcept {
    p->size_and_flags = s | in_use_bits;
    chunk_at(p, s)->size_and_flags |= PRIOR_IN_USE;
}
// Header and footer of a free chunk whose predecessor is in use; the chunk above is untouched.
inline void set_free_size(chunk* p, std::size_t s) noexcept {
    p->size_and_flags = s | PRIOR_IN_USE;
    chunk_at(p, s)->prior_size = s;
}
// Make a chunk free with size s: header, footer, and the chunk above learns it.
inline void make_free(chunk* p, std::size_t s) noexcept {
    set_free_size(p, s);
    chunk_at(p, s)->size_and_flags &= ~PRIOR_IN_USE;
}

}  // namespace veltra::container::detail

#endif  // VELTRA_CONTAINER_HEAP_DETAIL_LAYOUT_HPP
