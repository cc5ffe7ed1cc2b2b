// Runs a callable under a monitor and keeps what came out, for comparing with a table.
#ifndef VELTRA_TESTS_PRG_EXEC_MONITOR_MONITOR_OUTCOME_HPP
#define VELTRA_TESTS_PRG_EXEC_MONITOR_MONITOR_OUTCOME_HPP

#include <string>

#include "veltra/prg_exec_monitor/execution_monitor.hpp"

namespace veltra::test {

struct monitor_outcome {
    bool returned = false;
    int result = 0;  // when returned
    int code = 0;    // otherwise, of the execution_exception
    std::string message;
    std::string file;
    unsigned line = 0;
    std::string function_name;
    // Kept for comparing addresses, to tell whether the message is the caller's own text; it does
    // not keep those characters alive.
    char const* message_begin = nullptr;
};

inline std::string text_of(unit_test::const_string text) {
    return std::string(text.begin(), text.end());
}

// Catches execution_exception alone; anything else passes through to the caller.
inline monitor_outcome outcome_of(execution_monitor& monitor, function<int()> const& fn) {
    monitor_outcome outcome;
    try {
        outcome.result = monitor.execute(fn);
        // Set only after execute comes back, so it stays false when an exception is reported.
        outcome.returned = true;
    } catch (execution_exception const& e) {
        outcome.code = e.code();
        // Copied while the exception is still alive, because what() gives only a range over
        // characters held elsewhere.
        outcome.message = text_of(e.what());
        outcome.message_begin = e.what().begin();
        outcome.file = text_of(e.where().file_name);
        outcome.line = e.where().line_number;
        outcome.function_name = text_of(e.where().function_name);
    }
    return outcome;
}

// Uses a new monitor with its default settings for each call.
inline monitor_outcome outcome_of(function<int()> const& fn) {
    execution_monitor monitor;
    return outcome_of(monitor, fn);
}

}  // namespace veltra::test

#endif  // VELTRA_TESTS_PRG_EXEC_MONITOR_MONITOR_OUTCOME_HPP
