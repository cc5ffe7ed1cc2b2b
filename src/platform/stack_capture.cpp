// Stack capture: the test seam, the limit of the 16-bit count and the hash, in front of the
// system's walk.
#include "platform/stack_capture.hpp"
#include "platform/detail/native.hpp"
#include "platform/detail/test_seam.hpp"

namespace veltra::platform {
namespace {

// The largest count the 16-bit result can report: a deeper capture stops there.
constexpr std::uint32_t max_captured_frames = 0xFFFF;

}  // namespace

// Kept out of line and not a sibling call: its own frame is skipped, so that the first address
// reported is the return address in the caller.
[[gnu::noinline, VELTRA_KEEPS_ITS_FRAME]] std::uint16_t capture_stack_back_trace(
    std::uint32_t frames_to_skip, std::uint32_t frames_to_capture, void** back_trace,
    std::uint32_t* back_trace_hash) noexcept {
    detail::injected_failure failure;
    if (detail::injected(operation::capture_stack_back_trace, failure))
        return 0;
    if (frames_to_capture > max_captured_frames)
        frames_to_capture = max_captured_frames;
    const std::uint32_t captured =
        frames_to_capture == 0
            ? 0
            : detail::native::capture_return_addresses(std::uint64_t{frames_to_skip} + 1,
                                                       frames_to_capture, back_trace);
    if (back_trace_hash != nullptr) {
        std::uint32_t hash = 0;
        for (std::uint32_t i = 0; i < captured; ++i)
            hash += static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(back_trace[i]));
        *back_trace_hash = hash;
    }
    return static_cast<std::uint16_t>(captured);
}

}  // namespace veltra::platform
