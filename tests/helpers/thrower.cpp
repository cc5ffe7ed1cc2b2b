/*
 * Throws library exceptions for the tests to catch.
 */
#include "helpers/thrower.hpp"

#include "veltra/exception.hpp"
#include "veltra/function.hpp"
#include "veltra/system/error_code.hpp"

namespace veltra::test {

void throw_system_error(int number) {
    throw_wrapped(system::system_error(number, system::system_category(), "test::operation"));
}

void call_empty_function() {
    veltra::function<int()> empty;
    empty();
    // The empty call throws; this tells the compiler that the function does not return.
    __builtin_unreachable();
}

}  // namespace veltra::test
