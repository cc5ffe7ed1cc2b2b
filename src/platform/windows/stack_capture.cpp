// Stack capture: the system's own (RtlCaptureStackBackTrace).
#include <windows.h>

#include "platform/detail/test_seam.hpp"
#include "platform/platform.hpp"

namespace veltra::platform {

// Not a sibling call, so that this frame is there to be skipped.
[[gnu::noinline, gnu::optimize("no-optimize-sibling-calls")]] std::uint16_t
capture_stack_back_trace(std::uint32_t frames_to_skip, std::uint32_t frames_to_capture,
                         void** back_trace, std::uint32_t* back_trace_hash) noexcept {
    detail::injected_failure failure;
    if (detail::injected(operation::capture_stack_back_trace, failure))
        return 0;
    DWORD hash = 0;
    const USHORT captured =
        ::RtlCaptureStackBackTrace(frames_to_skip + 1, frames_to_capture, back_trace, &hash);
    if (back_trace_hash != nullptr)
        *back_trace_hash = hash;
    return captured;
}

}  // namespace veltra::platform
