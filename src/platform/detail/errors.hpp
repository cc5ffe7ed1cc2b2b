// The Windows-style error number for an errno value. Not part of the contract.
#ifndef VELTRA_PLATFORM_DETAIL_ERRORS_HPP
#define VELTRA_PLATFORM_DETAIL_ERRORS_HPP

#include <cstdint>

namespace veltra::platform::detail {

// The Windows-style error number for an errno value, for the operations of the layer.
std::uint32_t error_from_errno(int error_number) noexcept;

}  // namespace veltra::platform::detail

#endif  // VELTRA_PLATFORM_DETAIL_ERRORS_HPP
