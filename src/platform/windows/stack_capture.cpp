// Stack capture: the system's own walk (RtlCaptureStackBackTrace).
#include <windows.h>

#include "platform/detail/native.hpp"

namespace veltra::platform {

// Kept out of line and not a sibling call: its own frame is one that the caller counts.
[[gnu::noinline, VELTRA_KEEPS_ITS_FRAME]] std::uint32_t detail::native::capture_return_addresses(
    std::uint64_t frames_to_skip, std::uint32_t frames_to_capture, void** back_trace) noexcept {
    // The system counts frames in 32 bits: nothing lies that deep.
    const std::uint64_t skip = frames_to_skip + 1;
    if (skip > MAXDWORD)
        return 0;
    return ::RtlCaptureStackBackTrace(static_cast<DWORD>(skip), frames_to_capture, back_trace,
                                      nullptr);
}

}  // namespace veltra::platform
