// Started by another name (a link in another directory), this program must still be described
// by its real file. Usage: <program> <path of the program's file>; exits 0 when it is.
#include <filesystem>
#include <iostream>
#include <string>

#include "veltra/stacktrace/frame.hpp"

namespace {
void function_in_this_program() {}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const std::string description = veltra::stacktrace::to_string(
        veltra::stacktrace::frame(reinterpret_cast<const void*>(&function_in_this_program)));
    const std::string expected_end = " in " + std::filesystem::canonical(argv[1]).string();
    std::cout << "started as " << argv[0] << ": " << description << '\n';
    return description.ends_with(expected_end) ? 0 : 1;
}
