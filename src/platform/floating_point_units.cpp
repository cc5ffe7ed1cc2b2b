// The x87 unit and MXCSR behind the control word's exception bits, on both systems.
#include "platform/detail/floating_point_units.hpp"

#include <cerrno>

#include "platform/detail/invalid_parameter.hpp"
#include "platform/detail/test_seam.hpp"
#include "platform/floating_point.hpp"

namespace veltra::platform::detail {
namespace {

// The exception bits of the x87 control and status words, and of the MXCSR flags (its masks
// are the same bits shifted left by 7), against the mask bits of the control word.
struct exception_bit {
    std::uint32_t control_word;
    std::uint32_t hardware;
};
constexpr exception_bit exception_bits[] = {
    {em_invalid, 0x01},  {em_denormal, 0x02},  {em_zerodivide, 0x04},
    {em_overflow, 0x08}, {em_underflow, 0x10}, {em_inexact, 0x20},
};
constexpr unsigned hardware_exceptions = 0x3F;
constexpr unsigned mxcsr_mask_shift = 7;

// Converts a set of exceptions from the control word's bit order to the hardware's, or back.
std::uint32_t converted(std::uint32_t bits, bool to_hardware) noexcept {
    std::uint32_t result = 0;
    for (const exception_bit& bit : exception_bits)
        if ((bits & (to_hardware ? bit.control_word : bit.hardware)) != 0)
            result |= to_hardware ? bit.hardware : bit.control_word;
    return result;
}
unsigned hardware_of(std::uint32_t control_word) noexcept {
    return converted(control_word, true);
}
std::uint32_t control_word_of(unsigned hardware) noexcept {
    return converted(hardware, false);
}

std::uint16_t read_x87_control() noexcept {
    std::uint16_t control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return control;
}
void write_x87_control(std::uint16_t control) noexcept {
    __asm__ volatile("fldcw %0" : : "m"(control));
}
std::uint32_t read_mxcsr() noexcept {
    std::uint32_t value;
    __asm__ volatile("stmxcsr %0" : "=m"(value));
    return value;
}
void write_mxcsr(std::uint32_t value) noexcept {
    __asm__ volatile("ldmxcsr %0" : : "m"(value));
}

}  // namespace

int controlfp_s_refusal(std::uint32_t mask) {
    injected_failure failure;
    if (injected(operation::controlfp_s, failure)) {
        errno = static_cast<int>(failure.error);
        return static_cast<int>(failure.error);
    }
    if ((mask & ~mcw_em) != 0) {
        invalid_parameter();
        errno = EINVAL;
        return EINVAL;
    }
    return 0;
}

std::uint32_t clear_units() noexcept {
    std::uint16_t status;
    __asm__ volatile("fnstsw %0" : "=m"(status));
    __asm__ volatile("fnclex");
    const std::uint32_t mxcsr = read_mxcsr();
    write_mxcsr(mxcsr & ~hardware_exceptions);
    return control_word_of((status | mxcsr) & hardware_exceptions);
}

void write_units(std::uint32_t new_value, std::uint32_t mask) noexcept {
    const unsigned changed = hardware_of(mask);
    const unsigned masked = hardware_of(new_value & mask);
    if (changed == 0)
        return;
    write_x87_control(static_cast<std::uint16_t>((read_x87_control() & ~changed) | masked));
    write_mxcsr((read_mxcsr() & ~(changed << mxcsr_mask_shift)) | (masked << mxcsr_mask_shift));
}

std::uint32_t masked_by_both() noexcept {
    return control_word_of(read_x87_control() & (read_mxcsr() >> mxcsr_mask_shift) &
                           hardware_exceptions);
}

unit_state save_units() noexcept {
    unit_state state;
    // fnstenv masks every x87 exception after storing; the control word is put back at once.
    __asm__ volatile("fnstenv %0\n\tfldcw %0" : "=m"(state.x87_environment));
    state.mxcsr = read_mxcsr();
    return state;
}

void restore_units(const unit_state& state) noexcept {
    __asm__ volatile("fldenv %0" : : "m"(state.x87_environment));
    write_mxcsr(state.mxcsr);
}

}  // namespace veltra::platform::detail
