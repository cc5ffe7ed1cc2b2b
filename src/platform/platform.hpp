// The platform layer: the Windows and C run-time services the libraries rely on, named after
// the system's functions and described in the system's terms. Each service has one contract
// (its header here), the checks and test seam its operations share (its .cpp here, where it has
// one), and one implementation per system: windows/ calls the system's own functions, linux/
// provides them with the arguments, results, error numbers and effects described here.
// This header states the rules and includes the declarations of every service.
//
// Rules for every operation of the layer:
// - Results are the service's own: a BOOL-like `bool` (true on success), a count, or a pointer
//   that is null on failure. A failing system operation stores the system's error number
//   (errors.hpp, e.g. error_invalid_function = 1) in the calling thread's last-error slot, read
//   by get_last_error(); a failing C run-time operation sets errno.
// - No operation throws. None allocates from the C++ free store unless its contract says so.
// - Operations marked signal-safe may be called from a handler that interrupted the calling
//   thread: a C run-time signal handler or the traps' handler (traps.hpp). An operation that
//   reads the environment (getenv) or takes a lock is not signal-safe, and its contract says so
//   where it could be mistaken for one that is.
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
