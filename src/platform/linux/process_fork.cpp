// Fork handlers: registered with the C library (pthread_atfork), which runs them around every
// fork.
#include <pthread.h>

#include "platform/detail/test_seam.hpp"
#include "platform/errors.hpp"
#include "platform/process_fork.hpp"

namespace veltra::platform {

bool register_fork_handlers(fork_handler prepare, fork_handler parent,
                            fork_handler child) noexcept {
    if (detail::injected_with_last_error(operation::register_fork_handlers))
        return false;
    // The only failure pthread_atfork reports is ENOMEM.
    if (pthread_atfork(prepare, parent, child) != 0) {
        set_last_error(error_not_enough_memory);
        return false;
    }
    return true;
}

}  // namespace veltra::platform
