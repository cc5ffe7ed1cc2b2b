// The call the layer's validating functions make when a parameter is invalid. Not part of the
// contract: the handler it calls is (invalid_parameter.hpp).
#ifndef VELTRA_PLATFORM_DETAIL_INVALID_PARAMETER_HPP
#define VELTRA_PLATFORM_DETAIL_INVALID_PARAMETER_HPP

namespace veltra::platform::detail {

// Calls the installed handler, which may throw, and returns; with none installed, ends the
// process (abort).
void invalid_parameter();

}  // namespace veltra::platform::detail

#endif  // VELTRA_PLATFORM_DETAIL_INVALID_PARAMETER_HPP
