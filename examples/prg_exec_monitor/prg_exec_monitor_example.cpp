// A small test program: its real main checks a few facts and returns how many failed, and
// prg_exec_monitor_main runs it under the execution monitor, prints the outcome and picks the
// exit value. Run it with "crash" as its argument to see a processor trap reported, and with
// VELTRA_PRG_MON_CONFIRM=no to silence the success message.
#include <iostream>
#include <numeric>
#include <string>
#include <vector>

#include "veltra/prg_exec_monitor/cpp_main.hpp"

namespace {

volatile int* volatile nowhere = nullptr;

int cpp_main(int argc, char** argv) {
    int failures = 0;
    const auto check = [&failures](bool passed, char const* what) {
        if (!passed) {
            std::cout << "check failed: " << what << '\n';
            ++failures;
        }
    };
    const std::vector<int> numbers = {3, 1, 4, 1, 5, 9, 2, 6};
    check(std::accumulate(numbers.begin(), numbers.end(), 0) == 31, "the sum of the numbers");
    check(std::gcd(12, 18) == 6, "the greatest common divisor");
    check(std::string("monitor").substr(2, 3) == "nit", "a substring");
    if (argc > 1 && std::string(argv[1]) == "crash")
        *nowhere = 1;
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    return veltra::prg_exec_monitor_main(&cpp_main, argc, argv);
}
