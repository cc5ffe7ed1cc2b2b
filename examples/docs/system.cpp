// Error codes, categories and conditions, and a system_error thrown through the suite's
// wrapper and caught as each of its types.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "veltra/exception.hpp"
#include "veltra/system/error_code.hpp"

using namespace veltra::system;

namespace {
int failures = 0;
void check(bool passed, const char* what) {
    if (!passed) {
        std::printf("check failed: %s\n", what);
        ++failures;
    }
}
}  // namespace

int main() {
    // System error 5 is "access denied"; its portable condition is the generic EACCES.
    const error_code denied(5, system_category());
    check(denied && denied.category() == system_category(), "a non-zero code is an error");
    check(denied.message_text() == "Access is denied", "the system category's text");
    check(system_category().default_condition(5) == condition_code(EACCES, generic_category()),
          "5 maps to the generic EACCES");
    check(generic_category().message_text(EACCES) == std::strerror(EACCES),
          "generic texts are the C run-time's");

    // reset() is what a successful operation does to the caller's error_code.
    error_code code = denied;
    code.reset();
    check(!code && code.category() == system_category(), "reset gives (0, system)");

    // The suite throws through throw_wrapped: the same object is a system_error, a
    // std::runtime_error and a veltra::exception.
    try {
        veltra::throw_wrapped(system_error(2, system_category(), "example::open"));
    } catch (const veltra::exception& e) {
        const auto& error = dynamic_cast<const system_error&>(e);
        check(error.code() == error_code(2, system_category()), "the code travels along");
        check(std::strcmp(error.what(),
                          "example::open: The system cannot find the file specified") == 0,
              "what() is the operation's name and the message");
    }
    try {
        veltra::throw_wrapped(system_error(2, system_category(), "example::open"));
    } catch (const std::runtime_error& e) {
        check(std::strncmp(e.what(), "example::open: ", 15) == 0, "caught as runtime_error");
    }

    return failures == 0 ? 0 : 1;
}
