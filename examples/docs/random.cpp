// The random device: numbers from the kernel's random source through a provider context, and
// what a provider that the system does not list reports.
#include <cstdio>
#include <cstring>

#include "veltra/random/random_device.hpp"
#include "veltra/system/error_code.hpp"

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
    veltra::random::random_device device;
    check(device.entropy() == 10.0, "the entropy estimate");
    // 32 draws that all OR to zero or all AND to ones would take a broken source.
    unsigned int all_or = 0;
    unsigned int all_and = ~0u;
    for (int i = 0; i < 32; ++i) {
        const unsigned int number = device();
        all_or |= number;
        all_and &= number;
    }
    check(all_or != 0 && all_and != ~0u, "the numbers vary");

    // Every failure is a system_error of the system category, named after the provider.
    try {
        veltra::random::random_device missing("No Such Provider");
        check(false, "an unknown provider is refused");
    } catch (const veltra::system::system_error& e) {
        check(e.code().category() == veltra::system::system_category(), "a system error");
        const char expected[] =
            "veltra::random_device: Could not acquire CSP context "
            "Cryptographic Service Provider No Such Provider: ";
        check(std::strncmp(e.what(), expected, sizeof expected - 1) == 0,
              "the failure and the provider's name, then the system's message");
        std::printf("%s\n", e.what());
    }
    return failures == 0 ? 0 : 1;
}
