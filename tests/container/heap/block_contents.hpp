// The contents the heap's randomized test and its fuzz target keep in every live block, so that
// any change to a block's bytes by the allocator shows: byte i of a block with tag t is
// (t + i) mod 256. Only the first and the last checked_span bytes are written and checked, so
// that large blocks stay cheap.
#ifndef VELTRA_TESTS_CONTAINER_HEAP_BLOCK_CONTENTS_HPP
#define VELTRA_TESTS_CONTAINER_HEAP_BLOCK_CONTENTS_HPP

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace veltra::container::testing {

inline constexpr std::size_t checked_span = 256;

struct model_block {
    unsigned char* data;
    std::size_t length;  // bytes written and checked
    unsigned char tag;
};

// Writes the block's pattern over [from, to), within the checked head and tail.
inline void write_range(const model_block& b, std::size_t from, std::size_t to) {
    auto put = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            b.data[i] = static_cast<unsigned char>(b.tag + i);
    };
    put(from, std::min(to, checked_span));
    put(std::max(from, to > checked_span ? to - checked_span : 0), to);
}

// The block's length changed to `length` (its data may have moved, its old bytes kept up to
// that length): writes what a longer block gained, or the new last span of a shorter one.
inline void resize_contents(model_block& b, std::size_t length) {
    const std::size_t old_length = b.length;
    b.length = length;
    if (length > old_length)
        write_range(b, old_length, length);
    else
        write_range(b, length > checked_span ? length - checked_span : 0, length);
}

// True when the checked head and tail still hold the pattern (compared with memcmp against a
// table, so that checking every live block after every step stays cheap in unoptimised builds).
inline bool intact(const model_block& b) {
    static constexpr auto pattern = [] {
        std::array<unsigned char, checked_span + 512> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i);
        return bytes;
    }();
    const std::size_t head = std::min(b.length, checked_span);
    const std::size_t tail_start =
        std::max(head, b.length > checked_span ? b.length - checked_span : 0);
    return std::memcmp(b.data, pattern.data() + b.tag, head) == 0 &&
           std::memcmp(b.data + tail_start, pattern.data() + ((b.tag + tail_start) & 255),
                       b.length - tail_start) == 0;
}

}  // namespace veltra::container::testing

#endif  // VELTRA_TESTS_CONTAINER_HEAP_BLOCK_CONTENTS_HPP
