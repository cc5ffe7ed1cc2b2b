// The program runner: a test program's main runs its real main function under the monitor.
#ifndef VELTRA_PRG_EXEC_MONITOR_CPP_MAIN_HPP
#define VELTRA_PRG_EXEC_MONITOR_CPP_MAIN_HPP

#include "veltra/prg_exec_monitor/config.hpp"

namespace veltra {

// Runs cpp_main(argc, argv) under an execution_monitor and returns the process exit value: 0
// when it returned 0 or stopped with execution_aborted, 1 when it returned anything else, 200
// when the monitor reported a failure. Details go to standard output, a one-line summary to
// standard error. VELTRA_TEST_CATCH_SYSTEM_ERRORS=no leaves processor and system exceptions to
// the process's own handling; VELTRA_PRG_MON_CONFIRM=no silences the success message.
VELTRA_PRG_EXEC_MONITOR_API int prg_exec_monitor_main(int (*cpp_main)(int, char**), int argc,
                                                      char** argv);

}  // namespace veltra

#endif  // VELTRA_PRG_EXEC_MONITOR_CPP_MAIN_HPP
