// The execution monitor: a callable's result passes through, a thrown exception comes out as
// one execution_exception, a translator turns an exception of the program's own into a text,
// and execution_aborted stops a callable without an error.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "veltra/prg_exec_monitor/execution_monitor.hpp"

namespace {
int failures = 0;
void check(bool passed, const char* what) {
    if (!passed) {
        std::printf("check failed: %s\n", what);
        ++failures;
    }
}

// An exception type of the program's own, unknown to the monitor.
struct quota_exceeded {
    int used;
};

// The report of one monitored call: its code and message, or 0 and "" when it returned.
struct outcome {
    int code;
    std::string message;
};
outcome run(veltra::execution_monitor& monitor, const veltra::function<int()>& fn) {
    try {
        monitor.execute(fn);
        return {0, ""};
    } catch (const veltra::execution_exception& e) {
        // The message lives in the monitor's report buffer until the next report: copy it.
        return {e.code(), std::string(e.what().begin(), e.what().end())};
    }
}
}  // namespace

int main() {
    veltra::execution_monitor monitor;
    check(monitor.execute([] { return 42; }) == 42, "a result passes through");
    check(monitor.execute([]() -> int { throw veltra::execution_aborted(); }) == 0,
          "execution_aborted stops without an error");

    const outcome thrown = run(monitor, []() -> int { throw std::runtime_error("disk full"); });
    check(thrown.code == veltra::execution_exception::thrown_exception_error,
          "a thrown exception is reported with code 205");
    check(thrown.message == "std::runtime_error: disk full", "named by its type and what()");

    const outcome unknown = run(monitor, []() -> int { throw quota_exceeded{12}; });
    check(unknown.message == "unknown type", "the monitor does not know the program's types");

    // A translator sees the exceptions of its type first and may throw one the monitor knows.
    monitor.register_exception_translator<quota_exceeded>(
        [](const quota_exceeded& e) { throw "quota exceeded: " + std::to_string(e.used); },
        "quota");
    const outcome translated = run(monitor, []() -> int { throw quota_exceeded{12}; });
    check(translated.message == "std::string: quota exceeded: 12", "translated to a text");
    monitor.erase_exception_translator("quota");
    check(run(monitor, []() -> int { throw quota_exceeded{12}; }).message == "unknown type",
          "erased by its tag");

    std::printf("reported: %s\n", translated.message.c_str());
    return failures == 0 ? 0 : 1;
}
