// The platform layer: the operating-system and C run-time services the libraries rely on, on
// Windows the system's own and on Linux stand-ins with the arguments, results, error numbers and
// effects the libraries expect (one implementation per system: windows/, linux/).
// This header states the rules and includes the declarations of every service: one header per
// service, beside its source.
//
// Rules for every operation of the layer:
// - Results are the service's own: a BOOL-like `bool` (true on success), a count, or a pointer
//   that is null on failure. A failing operation of the operating-system kind stores a
//   Windows-style error number (errors.hpp, e.g. error_invalid_function = 1) in the calling
//   thread's last-error slot, read by get_last_error(); a failing C run-time operation sets errno.
// - No operation throws. None allocates from the C++ free store unless its contract says so.
// - Operations marked signal-safe may be called from a signal handler. An operation that reads
//   the environment (getenv) or takes a lock (a std::mutex) is not signal-safe, and its contract
//   says so where it could be mistaken for one that is.
// - Only this folder includes operating-system headers. The libraries include this header (a
//   public header that needs one declaration includes that service's header); the helpers in
//   detail/ are the layer's own.
//
// Test seam (test_seam.hpp): fail_next(op, error, times, result) makes the next `times` calls of
// operation `op` (in any thread) fail as the real service would, storing `error` as its failure
// number (last error or errno, as the operation reports) and returning its failure value; an
// operation whose contract says what an injected failure returns (a count, a wait result)
// returns `result`. The check costs one relaxed load on the success path.
#ifndef VELTRA_PLATFORM_PLATFORM_HPP
#define VELTRA_PLATFORM_PLATFORM_HPP

#include "platform/assertion.hpp"
#include "platform/debugger.hpp"
#include "platform/errors.hpp"
#include "platform/floating_point.hpp"
#include "platform/handle.hpp"
#include "platform/invalid_parameter.hpp"
#include "platform/memory.hpp"
#include "platform/modules.hpp"
#include "platform/process.hpp"
#include "platform/process_fork.hpp"
#include "platform/process_times.hpp"
#include "platform/random.hpp"
#include "platform/registry.hpp"
#include "platform/stack_capture.hpp"
#include "platform/test_seam.hpp"
#include "platform/time.hpp"
#include "platform/traps.hpp"

#endif  // VELTRA_PLATFORM_PLATFORM_HPP
