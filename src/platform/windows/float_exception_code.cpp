// The single cause of a floating-point exception on Windows. Safe in an exception handler.
#include "platform/detail/float_exception_code.hpp"

#include "platform/traps.hpp"

namespace veltra::platform::detail {
namespace {

// The six exceptions in the hardware's bit order (x87 status word, MXCSR flags), by priority;
// MXCSR's masks are its flags shifted left by 7. The x87 stack fault bit of the status word.
constexpr std::uint32_t hardware_exceptions = 0x3F;
constexpr unsigned mxcsr_mask_shift = 7;
constexpr std::uint32_t x87_stack_fault = 0x40;
constexpr std::uint32_t invalid_bit = 0x01;

constexpr struct {
    std::uint32_t bit;
    std::uint32_t code;
} by_priority[] = {
    {0x02, exception_flt_denormal_operand}, {0x04, exception_flt_divide_by_zero},
    {0x08, exception_flt_overflow},         {0x10, exception_flt_underflow},
    {0x20, exception_flt_inexact_result},
};

}  // namespace

std::uint32_t float_exception_code(std::uint32_t code, const float_state& state) noexcept {
    const std::uint32_t x87_pending = state.x87_status & ~state.x87_control & hardware_exceptions;
    const std::uint32_t sse_pending =
        state.mxcsr & ~(state.mxcsr >> mxcsr_mask_shift) & hardware_exceptions;
    const std::uint32_t pending = x87_pending | sse_pending;
    if ((pending & invalid_bit) != 0)
        return (x87_pending & invalid_bit) != 0 && (state.x87_status & x87_stack_fault) != 0
                   ? exception_flt_stack_check
                   : exception_flt_invalid_operation;
    for (const auto& exception : by_priority)
        if ((pending & exception.bit) != 0)
            return exception.code;
    return code;
}

}  // namespace veltra::platform::detail
