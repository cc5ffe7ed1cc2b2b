// The two halves of the error-or-throw rule, shared by every operation that takes an
// error_code& argument.
#ifndef VELTRA_SYSTEM_DETAIL_ERROR_OR_THROW_HPP
#define VELTRA_SYSTEM_DETAIL_ERROR_OR_THROW_HPP

#include "veltra/exception.hpp"
#include "veltra/system/error_code.hpp"

namespace veltra::system::detail {

// Success: a real error_code is reset to (0, system); the sentinel is left alone.
inline void report_success(error_code& code) noexcept {
    if (!is_throw_on_error(code))
        code.reset();
}

// Failure: throws a wrapped system_error when the caller passed throw_on_error(), otherwise
// stores (number, category) in the caller's object and returns, so the caller can return its
// failure value.
template <class WhatArgument>
void report_failure(error_code& code, int number, const error_category& category,
                    const WhatArgument& what_argument) {
    if (is_throw_on_error(code))
        throw_wrapped(system_error(number, category, what_argument));
    code.set(number, category);
}

}  // namespace veltra::system::detail

#endif  // VELTRA_SYSTEM_DETAIL_ERROR_OR_THROW_HPP
