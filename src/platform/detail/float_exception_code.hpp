// The single cause of a floating-point exception, from the floating-point state at the fault.
// Not part of the contract: the traps on Windows use it (windows/traps.cpp), and the tests
// compile it in.
#ifndef VELTRA_PLATFORM_DETAIL_FLOAT_EXCEPTION_CODE_HPP
#define VELTRA_PLATFORM_DETAIL_FLOAT_EXCEPTION_CODE_HPP

#include <cstdint>

namespace veltra::platform::detail {

// The x87 control and status words and MXCSR, as a fault's context saved them.
struct float_state {
    std::uint32_t x87_control;
    std::uint32_t x87_status;
    std::uint32_t mxcsr;
};

// For a floating-point exception code (the single ones, STATUS_FLOAT_MULTIPLE_FAULTS and
// STATUS_FLOAT_MULTIPLE_TRAPS): the code of the first exception raised and not masked in either
// unit, in the processor's priority: invalid operation (floating-point stack check when the x87
// stack faulted), denormal operand, divide by zero, overflow, underflow, inexact result. The
// 64-bit system reports SSE exceptions so; 32-bit SSE code raises STATUS_FLOAT_MULTIPLE_TRAPS
// instead. `code` itself when nothing pending explains it. Safe in an exception handler.
std::uint32_t float_exception_code(std::uint32_t code, const float_state& state) noexcept;

}  // namespace veltra::platform::detail

#endif  // VELTRA_PLATFORM_DETAIL_FLOAT_EXCEPTION_CODE_HPP
