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
// (CFA) is the value the stack pointer had before the call; the caller's stack pointer is the
// CFA, its return address and, when saved, its frame pointer are read at fixed offsets from it.
struct caller_rule {
    enum class kind : std::uint8_t {
        step,         // the caller is found by the offsets below
        outermost,    // the tables say there is no caller: the stack ends here
        unsupported,  // no table entry, a signal frame, or a rule beyond the offsets below
    };
    kind what = kind::unsupported;
    bool cfa_from_frame_pointer = false;  // else from the stack pointer
    bool frame_pointer_saved = false;     // else the caller's frame pointer is this frame's
    std::int32_t cfa_offset = 0;
    std::int32_t return_address_offset = 0;  // from the CFA
    std::int32_t frame_pointer_offset = 0;   // from the CFA, when saved
};

// Signal-safe as far as the loader's dl_iterate_phdr is: it takes the loader's lock, and
// reads the tables of the module that holds `return_address` under it; it allocates nothing.
// The rule for the instruction before `return_address` (the call), from the unwind tables of
// the loaded module that holds it.
caller_rule find_caller_rule(std::uintptr_t return_address) noexcept;

}  // namespace veltra::platform::detail

#endif  // VELTRA_PLATFORM_DETAIL_UNWIND_TABLES_HPP
