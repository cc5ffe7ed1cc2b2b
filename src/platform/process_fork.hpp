// Fork handlers: what a library that holds locks of its own registers so that a child process
// made by forking never inherits a lock held by a thread that does not exist in it. Windows
// makes no processes by forking: there a registration is accepted and its handlers never run.
#ifndef VELTRA_PLATFORM_PROCESS_FORK_HPP
#define VELTRA_PLATFORM_PROCESS_FORK_HPP

#include "platform/api.hpp"

namespace veltra::platform {

using fork_handler = void (*)();

// register_fork_handlers: from now on, every fork of the process calls `prepare` in the forking
// thread before the fork, then `parent` in the parent and `child` in the child once it is made.
// Handlers registered later run their `prepare` earlier and their `parent` and `child` later.
// Any of the three may be null. Registrations cannot be undone: the handlers must stay valid for
// the life of the process. False with error_not_enough_memory when the registration cannot be
// kept.
VELTRA_PLATFORM_API bool register_fork_handlers(fork_handler prepare, fork_handler parent,
                                                fork_handler child) noexcept;

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_PROCESS_FORK_HPP
