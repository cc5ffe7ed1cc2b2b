// The processor's two floating-point units, x87 (control and status words) and SSE (MXCSR), as
// the control word's exception bits see them; shared by both systems' floating_point.cpp. The
// SSE unit is present on every processor that runs either address model of the suite.
#ifndef VELTRA_PLATFORM_DETAIL_FLOATING_POINT_UNITS_HPP
#define VELTRA_PLATFORM_DETAIL_FLOATING_POINT_UNITS_HPP

#include <cstdint>

namespace veltra::platform::detail {

// What controlfp_s does before touching a unit: the test seam, then the check of `mask`.
// Returns 0 to go on, otherwise the error to return (errno set; an invalid mask has been
// reported to the invalid-parameter handler).
int controlfp_s_refusal(std::uint32_t mask);

// Clears the pending exception flags of both units; returns those that were set, as mask bits.
// Signal-safe.
std::uint32_t clear_units() noexcept;

// Writes the bits of `mask` from `new_value` into the exception masks of both units.
void write_units(std::uint32_t new_value, std::uint32_t mask) noexcept;

// The exceptions that both units mask, as mask bits.
std::uint32_t masked_by_both() noexcept;

// Everything of both units that a program sets or reads outside arithmetic: the x87 environment
// (control, status and tag words, in the 28-byte format of fnstenv) and MXCSR (its controls and
// flags), as a guarded region's handled path puts them back. Saved and loaded by the processor's
// own instructions, since a C run-time's fenv functions do not always do so for both units.
struct unit_state {
    unsigned char x87_environment[28];
    std::uint32_t mxcsr;
};
unit_state save_units() noexcept;
void restore_units(const unit_state& state) noexcept;

}  // namespace veltra::platform::detail

#endif  // VELTRA_PLATFORM_DETAIL_FLOATING_POINT_UNITS_HPP
