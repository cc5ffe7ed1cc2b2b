// A test program run by the runner's tests: its first argument says what its real main does.
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <cerrno>
#include <cstdio>
#include <string>

#include "prg_exec_monitor/faults.hpp"
#include "veltra/prg_exec_monitor/cpp_main.hpp"
#include "veltra/prg_exec_monitor/execution_exception.hpp"

namespace {

int cpp_main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "return")
        return std::stoi(argv[2]);
    if (what == "throw-int")
        throw 42;
    if (what == "abort")
        throw veltra::execution_aborted();
    if (what == "system-error")
        throw veltra::system_error(EACCES, "open(\"log\")");
    if (what == "read-0")
        return veltra::test::read_address_0();
    if (what == "overflow")
        return veltra::test::overflow_stack();
    if (what == "arguments") {
        std::printf("%d", argc);
        for (int i = 1; i < argc; ++i)
            std::printf(" [%s]", argv[i]);
        return 0;
    }
    return 99;
}

#if defined(_WIN32)
// The program may be meant to end by an unhandled exception: it ends with the exception's code
// and starts no debugger. Wine starts the AeDebug one whatever the error mode says, so the
// process's last filter decides.
LONG WINAPI end_quietly(EXCEPTION_POINTERS*) {
    return EXCEPTION_EXECUTE_HANDLER;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    SetUnhandledExceptionFilter(&end_quietly);
#else
    const rlimit no_core_dumps = {0, 0};  // the program may be meant to die of a signal
    setrlimit(RLIMIT_CORE, &no_core_dumps);
    // A small stack keeps an overflow fast whatever limit the program was started with.
    rlimit stack = {};
    getrlimit(RLIMIT_STACK, &stack);
    stack.rlim_cur = 1024 * 1024;
    setrlimit(RLIMIT_STACK, &stack);
#endif
    return veltra::prg_exec_monitor_main(&cpp_main, argc, argv);
}
