// Stack capture (RtlCaptureStackBackTrace): the return addresses of the calling thread.
#ifndef VELTRA_PLATFORM_STACK_CAPTURE_HPP
#define VELTRA_PLATFORM_STACK_CAPTURE_HPP

#include <cstdint>

#include "platform/api.hpp"

namespace veltra::platform {

// capture_stack_back_trace: writes to back_trace up to frames_to_capture return addresses of
// the calling thread, innermost first, after skipping frames_to_skip of them: with 0 the first
// is the return address in the caller of this operation. At most 65535 are captured (the
// count is 16 bits). When back_trace_hash is not null it receives the low 32 bits of the sum
// of the captured addresses. Returns the number written; 0 when nothing could be captured.
// Frames are followed without frame pointers. Thread-safe, and safe while other threads load
// and unload modules; it allocates nothing. Signal-safe, except in a handler that interrupted
// the same thread while it was loading or unloading a module.
VELTRA_PLATFORM_API std::uint16_t capture_stack_back_trace(std::uint32_t frames_to_skip,
                                                           std::uint32_t frames_to_capture,
                                                           void** back_trace,
                                                           std::uint32_t* back_trace_hash) noexcept;

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_STACK_CAPTURE_HPP
