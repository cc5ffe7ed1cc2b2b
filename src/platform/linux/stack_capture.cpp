// Capturing the calling thread's return addresses (RtlCaptureStackBackTrace). The compiler's
// unwinder walks the stack from the unwind tables that every module carries, so the capture
// needs no frame pointers and crosses modules built without them.
#include <unwind.h>

#include <cstdint>

#include "platform/detail/test_seam.hpp"
#include "platform/stack_capture.hpp"

namespace veltra::platform {
namespace {

// The largest count the 16-bit result can report: a deeper capture stops there.
constexpr std::uint32_t max_captured_frames = 0xFFFF;

struct capture_request {
    std::uint64_t frames_to_skip;  // one more than asked: this layer's own frame
    std::uint32_t frames_to_capture;
    void** back_trace;
    std::uint32_t captured;
};

_Unwind_Reason_Code record_frame(_Unwind_Context* context, void* argument) {
    capture_request& request = *static_cast<capture_request*>(argument);
    const _Unwind_Ptr return_address = _Unwind_GetIP(context);
    if (return_address == 0)  // the outermost frame has no caller
        return _URC_END_OF_STACK;
    if (request.frames_to_skip > 0) {
        --request.frames_to_skip;
        return _URC_NO_REASON;
    }
    request.back_trace[request.captured++] = reinterpret_cast<void*>(return_address);
    return request.captured == request.frames_to_capture ? _URC_END_OF_STACK : _URC_NO_REASON;
}

}  // namespace

// Kept out of line: the unwinder's first frame is this function's own, which is skipped, so
// that the first address reported is the return address in the caller.
__attribute__((noinline)) std::uint16_t capture_stack_back_trace(
    std::uint32_t frames_to_skip, std::uint32_t frames_to_capture, void** back_trace,
    std::uint32_t* back_trace_hash) noexcept {
    detail::injected_failure failure;
    if (detail::injected(operation::capture_stack_back_trace, failure))
        return 0;
    capture_request request{std::uint64_t{frames_to_skip} + 1, frames_to_capture, back_trace, 0};
    if (request.frames_to_capture > max_captured_frames)
        request.frames_to_capture = max_captured_frames;
    if (request.frames_to_capture > 0)
        _Unwind_Backtrace(record_frame, &request);
    if (back_trace_hash != nullptr) {
        std::uint32_t hash = 0;
        for (std::uint32_t i = 0; i < request.captured; ++i)
            hash += static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(back_trace[i]));
        *back_trace_hash = hash;
    }
    return static_cast<std::uint16_t>(request.captured);
}

}  // namespace veltra::platform
