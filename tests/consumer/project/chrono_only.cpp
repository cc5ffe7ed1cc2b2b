// Linked with the clocks library alone: asking it for exceptions with throw_on_error() needs
// nothing of the error-reporting library, on either system.
#include "veltra/chrono/system_clocks.hpp"
#include "veltra/system/error_code.hpp"

int main() {
    const auto now = veltra::chrono::steady_clock::now(veltra::system::throw_on_error());
    return now.time_since_epoch().count() > 0 ? 0 : 1;
}
