// prg_exec_monitor_main: runs a program's real main function under the monitor, prints the
// outcome and chooses the exit value.
#include "veltra/prg_exec_monitor/cpp_main.hpp"

#include <cstdlib>
#include <iostream>

#include "prg_exec_monitor/detail/report.hpp"
#include "veltra/prg_exec_monitor/execution_monitor.hpp"

namespace veltra {
namespace {

constexpr int exit_success = 0;
constexpr int exit_failure = 1;
// Kept apart from exit_failure: it marks a run ended by an exception or a monitor that could not
// start, not a nonzero return.
constexpr int exit_exception_failure = 200;

// Binds main to its arguments so that the monitor can call it as a function<int()>. It copies the
// pointers alone, so argv must outlive the call.
class cpp_main_caller {
  public:
    cpp_main_caller(int (*cpp_main)(int, char**), int argc, char** argv) noexcept
        : cpp_main_(cpp_main), argc_(argc), argv_(argv) {}
    int operator()() const { return cpp_main_(argc_, argv_); }

  private:
    int (*cpp_main_)(int, char**);
    int argc_;
    char** argv_;
};

// True when the variable's value is exactly "no"; an absent variable counts as empty.
bool says_no(char const* variable) {
    return unit_test::const_string(std::getenv(variable)) == "no";
}

}  // namespace

// Exceptions other than the two types caught here pass through to the caller.
int prg_exec_monitor_main(int (*cpp_main)(int, char**), int argc, char** argv) {
    int exit_value = exit_success;
    try {
        // Built inside the try, so that a system_error thrown while setting up is reported below
        // too.
        execution_monitor monitor;
        monitor.catch_system_errors = !says_no("VELTRA_TEST_CATCH_SYSTEM_ERRORS");
        const int result = monitor.execute(function<int()>(cpp_main_caller(cpp_main, argc, argv)));
        // The program's own value is printed but not passed on: a main returning 3 exits with 1.
        if (result != 0) {
            std::cout << "\n**** error return code: " << result << std::endl;
            exit_value = exit_failure;
        }
    } catch (execution_exception const& e) {
        const unit_test::const_string message = e.what();
        std::cout << "\n**** exception(" << e.code() << "): ";
        // Written by length, so the message needs no terminating null.
        std::cout.write(message.begin(), static_cast<std::streamsize>(message.size()));
        std::cout << std::endl;
        exit_value = exit_exception_failure;
    } catch (system_error const& e) {
        // The expression may be null, and streaming a null char pointer is undefined, hence the
        // empty string in its place.
        std::cout << "\n**** failed to initialize execution monitor."
                  << "\n**** expression at fault: "
                  << (e.failed_expression != nullptr ? e.failed_expression : "") << "\n**** error("
                  << e.error_number << "): " << detail::error_text(e.error_number) << std::endl;
        exit_value = exit_exception_failure;
    }
    if (exit_value != exit_success) {
        std::cerr << "******** errors detected; see standard output for details ********"
                  << std::endl;
        return exit_value;
    }
    // Silences the confirmation only: failures have already returned above, so their summary is
    // printed whatever this variable says.
    if (says_no("VELTRA_PRG_MON_CONFIRM"))
        return exit_success;
    std::cerr << std::flush << "no errors detected" << std::endl;
    return exit_success;
}

}  // namespace veltra
