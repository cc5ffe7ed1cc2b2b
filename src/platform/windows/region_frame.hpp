// A guarded region as a frame-based exception handler, the way each address model keeps one:
// 64-bit, a function whose unwind data names the handler (region_frame.cpp); 32-bit, a
// registration record on the thread's handler list (fs:[0]) for as long as the body runs. The
// system offers an exception to the handlers of the frames it passes, innermost first, so the
// program's own handlers, the system's probes and the C++ run-time's come before the region's,
// and the handler exists only while its frame is on the stack. Shared by traps.cpp and
// region_frame.cpp; not part of the contract.
#ifndef VELTRA_PLATFORM_WINDOWS_REGION_FRAME_HPP
#define VELTRA_PLATFORM_WINDOWS_REGION_FRAME_HPP

#include <windows.h>
// <excpt.h> names a macro exception_code (GetExceptionCode's other name), which would rename the
// record's member of that name.
#undef exception_code

#include <cstdint>

#include "platform/traps.hpp"

namespace veltra::platform::detail {

// A region, in run_guarded's frame, linked to the thread's next outer region.
struct guard_frame {
    void* resume[5];  // __builtin_setjmp's buffer
    exception_filter filter;
    void* filter_context;
    guard_frame* outer;
    std::uintptr_t landing_stack;
    std::uint32_t handled_code;
#if !defined(__x86_64__)
    void* handler_list;  // the thread's fs:[0] when the region opened (run_in_region_frame)
#endif
};

// Runs body(body_context) in a frame whose handler offers the exceptions reaching it to
// offer_to_region with `frame`. A C++ exception passes through.
void run_in_region_frame(void (*body)(void*), void* body_context, guard_frame& frame);

// The region's decision on an exception reaching its frame (traps.cpp).
EXCEPTION_DISPOSITION offer_to_region(EXCEPTION_RECORD& system, CONTEXT& context,
                                      guard_frame& frame) noexcept;

// On the handled path: puts the thread's handler list back as it was when `frame` opened,
// dropping the region's registration and whatever the abandoned frames left registered above it
// (32-bit; 64-bit handlers are found from the stack, so nothing is left behind there).
void restore_handler_list(const guard_frame& frame) noexcept;

}  // namespace veltra::platform::detail

#endif  // VELTRA_PLATFORM_WINDOWS_REGION_FRAME_HPP
