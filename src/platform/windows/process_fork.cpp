// Fork handlers. Windows has no fork: a registration is kept by nothing and its handlers never
// run.
#include "platform/detail/test_seam.hpp"
#include "platform/platform.hpp"

namespace veltra::platform {

bool register_fork_handlers(fork_handler, fork_handler, fork_handler) noexcept {
    return !detail::injected_with_last_error(operation::register_fork_handlers);
}

}  // namespace veltra::platform
