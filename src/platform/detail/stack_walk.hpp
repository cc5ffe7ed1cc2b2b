// The two walks behind capture_stack_back_trace. Not part of the contract: the capture uses
// them, and the tests compare them with each other. Both have the capture's arguments and
// results, relative to their own caller: with frames_to_skip 0 the first address is the return
// address in the function that called the walk.
#ifndef VELTRA_PLATFORM_DETAIL_STACK_WALK_HPP
#define VELTRA_PLATFORM_DETAIL_STACK_WALK_HPP

#include <cstdint>

#include "platform/api.hpp"

namespace veltra::platform::detail {

// The walk from the unwind tables with the rules it read kept in a process-wide cache; returns
// the number written, or -1 when a frame has a rule it does not follow (a signal frame, a
// frame without table entry, a rule of another shape), leaving back_trace partly written.
VELTRA_PLATFORM_API int walk_with_unwind_tables(std::uint64_t frames_to_skip,
                                                std::uint32_t frames_to_capture,
                                                void** back_trace) noexcept;

// The compiler's unwinder (_Unwind_Backtrace): slower, it finds and interprets every frame's
// table entry on every walk, but follows every frame its tables and the system describe.
VELTRA_PLATFORM_API std::uint32_t walk_with_compiler_unwinder(std::uint64_t frames_to_skip,
                                                              std::uint32_t frames_to_capture,
                                                              void** back_trace) noexcept;

}  // namespace veltra::platform::detail

#endif  // VELTRA_PLATFORM_DETAIL_STACK_WALK_HPP
