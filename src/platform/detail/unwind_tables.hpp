// Reading a module's unwind tables (its .eh_frame, found through .eh_frame_hdr) for the one
// rule the stack capture needs: how to find the caller of a frame from its stack pointer and
// frame pointer. Not part of the contract: the stack capture uses it, and the tests compare
// the walk it drives with the compiler's unwinder.
#ifndef VELTRA_PLATFORM_DETAIL_UNWIND_TABLES_HPP
#define VELTRA_PLATFORM_DETAIL_UNWIND_TABLES_HPP

#include <cstdint>

#include "platform/api.hpp"

namespace veltra::platform::detail {

// How to go from a frame to its caller's, for one return address. The canonical frame address
// (CFA) is the value the stack pointer had before the call, and the caller's stack pointer; it
// is found from this frame's stack or frame pointer, or read from the word the frame pointer
// points near (a frame that realigned its stack keeps the CFA there). The return address is
// read at an offset from the CFA; the caller's frame pointer is this frame's, or read at an
// offset from the CFA or from this frame's frame pointer.
struct caller_rule {
    enum class kind : std::uint8_t {
        step,         // the caller is found by the fields below
        outermost,    // the tables say there is no caller: the stack ends here
        unsupported,  // no table entry, a signal frame, or a rule beyond the fields below
    };
    enum class cfa_rule : std::uint8_t {
        stack_pointer_plus_offset,
        frame_pointer_plus_offset,
        word_at_frame_pointer_plus_offset,
    };
    enum class frame_pointer_rule : std::uint8_t {
        unchanged,
        word_at_cfa_plus_offset,
        word_at_frame_pointer_plus_offset,
    };
    kind what = kind::unsupported;
    cfa_rule cfa = cfa_rule::stack_pointer_plus_offset;
    frame_pointer_rule frame_pointer = frame_pointer_rule::unchanged;
    std::int32_t cfa_offset = 0;
    std::int32_t return_address_offset = 0;  // from the CFA
    std::int32_t frame_pointer_offset = 0;
};

// Signal-safe as far as the loader's dl_iterate_phdr is: it takes the loader's lock, and
// reads the tables of the module that holds `return_address` under it; it allocates nothing.
// The rule for the instruction before `return_address` (the call), from the unwind tables of
// the loaded module that holds it.
caller_rule find_caller_rule(std::uintptr_t return_address) noexcept;

}  // namespace veltra::platform::detail

#endif  // VELTRA_PLATFORM_DETAIL_UNWIND_TABLES_HPP
