// The execution monitor: a callable's own result passes through; a thrown exception, a
// processor trap and a trapped floating-point division each come out as one report.
#include <iostream>
#include <stdexcept>

#include "tour.hpp"
#include "veltra/prg_exec_monitor/execution_monitor.hpp"
#include "veltra/prg_exec_monitor/fpe.hpp"

namespace {

// Runs four callables through one monitor and prints how each ended. The helper run turns either
// outcome into a line of text: the int that execute returns, or the code and message of the
// execution_exception it throws. The operands are volatile so that the divisions happen at run
// time instead of being folded by the compiler.
volatile int integer_one = 1;
volatile int integer_zero = 0;
volatile double float_zero = 0.0;

const char* code_name(veltra::execution_exception::error_code code) {
    switch (code) {
        case veltra::execution_exception::parameter_check_error:
            return "parameter check";
        case veltra::execution_exception::thrown_exception_error:
            return "thrown exception";
        case veltra::execution_exception::system_trap_error:
            return "system trap";
        case veltra::execution_exception::fatal_system_trap_error:
            return "fatal system trap";
    }
    return "unknown";
}

void run(veltra::execution_monitor& monitor, char const* what, veltra::function<int()> const& fn) {
    try {
        const int result = monitor.execute(fn);
        std::cout << what << ": returned " << result << '\n';
    } catch (veltra::execution_exception const& e) {
        const veltra::unit_test::const_string message = e.what();
        std::cout << what << ": execution_exception, code " << e.code() << " ("
                  << code_name(e.code()) << "): ";
        // Written by pointer and length, so the message needs no terminating null.
        std::cout.write(message.begin(), static_cast<std::streamsize>(message.size())) << '\n';
    }
}

}  // namespace

void tour_prg_exec_monitor() {
    std::cout << "\n== execution monitor (examples/tour_prg_exec_monitor.cpp)\n";
    veltra::execution_monitor monitor;
    run(monitor, "a result", [] { return 42; });
    // The return type is spelled out because a lambda that only throws would deduce void.
    run(monitor, "a thrown exception", []() -> int { throw std::out_of_range("index 7"); });
    run(monitor, "an integer division by zero", [] { return integer_one / integer_zero; });
    // Set after the first three runs, so it affects only the last one. Untrapped, 1.0 / 0.0 is
    // infinity in IEEE arithmetic and the lambda would return 1.
    monitor.detect_fp_exceptions = veltra::fpe::divide_by_zero;
    run(monitor, "a trapped floating-point division", [] {
        volatile double quotient = 1.0 / float_zero;
        return quotient > 0.0 ? 1 : 0;
    });
}
