/*
 * Checks what the execution monitor makes of the ways a callable can end: a result, an abort, a
 * thrown object, an invalid C runtime parameter, a guard that cannot be set up or a thread exit.
 * Most tests pass a callable to outcome_of, which runs it under a monitor and records either the
 * returned value or the code, message and location of the reported execution_exception. The
 * translator tests register handlers on one monitor and count or log their calls to show the order
 * of the chain and what erasing does. Invalid parameter handlers and injected failures belong to
 * the process, so tests that touch them must leave none behind.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "platform/platform.hpp"
#include "prg_exec_monitor/monitor_outcome.hpp"
#include "veltra/exception.hpp"
#include "veltra/prg_exec_monitor/execution_monitor.hpp"

namespace veltra {
namespace test {
// An empty type whose only use is to select the specialization of clone_impl below, without
// colliding with a real wrapped exception type.
struct origin_tag {};
}  // namespace test

// A test peer: the exception base lets its wrapper set the origin fields.
template <>
class exception_detail::clone_impl<test::origin_tag> {
  public:
    static void set(veltra::exception& e, const char* function, const char* file, int line) {
        e.origin_function_ = function;
        e.origin_file_ = file;
        e.origin_line_ = line;
    }
};

namespace test {
namespace {

using exception_detail::clone_impl;
using exception_detail::error_info_injector;
using origin = exception_detail::clone_impl<origin_tag>;

using enum execution_exception::error_code;

// Has a type name of its own but adds no behaviour, so the report shows whether the dynamic type
// or the matched base class is named. The dynamic one is expected.
struct custom_error : std::runtime_error {
    custom_error() : std::runtime_error("custom text") {}
};

// std::exception twice, so only the rows it derives from unambiguously match it.
struct twice_logic_error : std::domain_error, std::invalid_argument {
    // Both bases derive from std::logic_error, so a handler for std::logic_error or std::exception
    // cannot catch this type. A handler for std::domain_error can, and what() read through that
    // base gives "domain".
    twice_logic_error() : std::domain_error("domain"), std::invalid_argument("argument") {}
};

// Derives from the suite's base only.
struct suite_only_error : veltra::exception {};

[[noreturn]] void throw_located_runtime_error() {
    clone_impl<error_info_injector<std::runtime_error>> e(
        error_info_injector<std::runtime_error>(std::runtime_error("located")));
    // The origin is set on the finished wrapper, before the throw copies it, so the fields have to
    // survive that copy to reach the report.
    origin::set(e, "make_error", "origin.cpp", 42);
    throw e;
}

[[noreturn]] void throw_suite_only(int line) {
    suite_only_error e;
    if (line != -1)
        origin::set(e, "raise", "suite.cpp", line);
    throw e;
}

TEST(PrgExecMonitorExecute, ReturnsTheResult) {
    const monitor_outcome outcome = outcome_of([] { return 7; });
    EXPECT_TRUE(outcome.returned);
    EXPECT_EQ(outcome.result, 7);
}

TEST(PrgExecMonitorExecute, ExecutionAbortedReturnsZero) {
    // execution_aborted is a request to stop quietly, not an error: the monitor swallows it and
    // returns 0, so the caller cannot tell it from a callable that returned 0.
    const monitor_outcome outcome = outcome_of([]() -> int { throw execution_aborted(); });
    EXPECT_TRUE(outcome.returned);
    EXPECT_EQ(outcome.result, 0);
}

TEST(PrgExecMonitorExecute, CatchSequence) {
    const std::string unknown = "unknown location";
    // The rows pair a thrown object with the whole report. Standard exceptions appear as the name
    // of their dynamic type and what(), types known only by the suite's base as the name alone,
    // and anything unrecognized as "unknown type". The expected names depend on how the compiler's
    // type names are demangled.
    const struct {
        const char* name;
        function<int()> fn;
        int code;
        std::string message;
        std::string file;
        unsigned line;
        std::string function_name;
    } cases[] = {
        {"C string", []() -> int { throw "boom"; }, thrown_exception_error, "C string: boom",
         unknown, 0, ""},
        {"null C string", []() -> int { throw static_cast<const char*>(nullptr); },
         thrown_exception_error, "C string: (null)", unknown, 0, ""},
        {"std::string", []() -> int { throw std::string("text"); }, thrown_exception_error,
         "std::string: text", unknown, 0, ""},
        {"bad_alloc", []() -> int { throw std::bad_alloc(); }, thrown_exception_error,
         "std::bad_alloc: std::bad_alloc", unknown, 0, ""},
        {"bad_cast", []() -> int { throw std::bad_cast(); }, thrown_exception_error,
         "std::bad_cast: std::bad_cast", unknown, 0, ""},
        {"out_of_range", []() -> int { throw std::out_of_range("t"); }, thrown_exception_error,
         "std::out_of_range: t", unknown, 0, ""},
        {"exception", []() -> int { throw std::exception(); }, thrown_exception_error,
         "std::exception: std::exception", unknown, 0, ""},
        {"derived from runtime_error", []() -> int { throw custom_error(); },
         thrown_exception_error, "veltra::test::(anonymous namespace)::custom_error: custom text",
         unknown, 0, ""},
        {"ambiguous std::exception", []() -> int { throw twice_logic_error(); },
         thrown_exception_error, "veltra::test::(anonymous namespace)::twice_logic_error: domain",
         unknown, 0, ""},
        {"wrapped", []() -> int { throw_wrapped(std::out_of_range("w")); }, thrown_exception_error,
         "veltra::exception_detail::clone_impl<veltra::exception_detail::error_info_injector<"
         "std::out_of_range> >: w",
         unknown, 0, ""},
        {"wrapped with origin", []() -> int { throw_located_runtime_error(); },
         thrown_exception_error,
         "veltra::exception_detail::clone_impl<veltra::exception_detail::error_info_injector<"
         "std::runtime_error> >: located",
         "origin.cpp", 42, "make_error"},
        {"suite base only", []() -> int { throw_suite_only(17); }, thrown_exception_error,
         "veltra::test::(anonymous namespace)::suite_only_error", "suite.cpp", 17, "raise"},
        {"suite base without origin", []() -> int { throw_suite_only(-1); }, thrown_exception_error,
         "veltra::test::(anonymous namespace)::suite_only_error", unknown, 0, ""},
        {"monitor's system_error", []() -> int { throw system_error(ENOENT, "open(\"x\")"); },
         thrown_exception_error, "system_error produced by: open(\"x\"): No such file or directory",
         unknown, 0, ""},
        {"execution_exception",
         []() -> int {
             // An execution_exception thrown by the callable itself keeps its own code, text and
             // location; no type name is put in front.
             throw execution_exception(execution_exception::system_trap_error, "own",
                                       execution_exception::location("own.cpp", 5, "own_fn"));
         },
         system_trap_error, "own", "own.cpp", 5, "own_fn"},
        {"int", []() -> int { throw 1; }, thrown_exception_error, "unknown type", unknown, 0, ""},
        {"empty function", function<int()>(), thrown_exception_error,
         "veltra::exception_detail::clone_impl<veltra::exception_detail::error_info_injector<"
         "veltra::bad_function_call> >: call to empty veltra::function",
         unknown, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const monitor_outcome outcome = outcome_of(c.fn);
        // If the call returned, there is no report to compare. The assertion ends the whole test,
        // so the rows after a failing one are not run.
        ASSERT_FALSE(outcome.returned);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(outcome.file, c.file);
        EXPECT_EQ(outcome.line, c.line);
        EXPECT_EQ(outcome.function_name, c.function_name);
    }
}

TEST(PrgExecMonitorExecute, ExecutionExceptionIsRethrownUnchanged) {
    // Static storage keeps the text valid after the throwing frame is gone and lets the lambda use
    // it without a capture.
    static char const message[] = "the very message";
    const monitor_outcome outcome = outcome_of([]() -> int {
        throw execution_exception(execution_exception::parameter_check_error, message,
                                  execution_exception::location());
    });
    EXPECT_EQ(outcome.code, parameter_check_error);
    // Compares addresses, not text: the report must still point at this very array and not at a
    // copy in the monitor's buffer.
    EXPECT_EQ(outcome.message_begin, message);
}

TEST(PrgExecMonitorExecute, LongMessagesAreCutAndReportsShareOneBuffer) {
    const std::string text(5000, 'x');
    const monitor_outcome first = outcome_of([&text]() -> int { throw std::string(text); });
    // The prefix "std::string: " takes 13 characters, so 4082 of the 5000 letters remain and the
    // message ends at 4095 characters.
    const std::string expected = ("std::string: " + text).substr(0, 4095);
    EXPECT_EQ(first.message, expected);
    const monitor_outcome second = outcome_of([]() -> int { throw 0; });
    // Both reports begin at the same address, so a later report overwrites the text of an earlier
    // one. Whoever needs a message for longer has to copy it before the next call.
    EXPECT_EQ(second.message_begin, first.message_begin);
}

TEST(PrgExecMonitorVexecute, ReturnsNormallyAndOnAbort) {
    execution_monitor monitor;
    int calls = 0;
    monitor.vexecute([&calls] { ++calls; });
    monitor.vexecute([&calls] {
        ++calls;
        throw execution_aborted();
    });
    // Both callables ran, and the abort in the second one ended it without an exception reaching
    // the caller.
    EXPECT_EQ(calls, 2);
    EXPECT_THROW(monitor.vexecute([] { throw 1; }), execution_exception);
}

TEST(PrgExecMonitorTranslators, EarlierOnesAreNearerTheCallable) {
    execution_monitor monitor;
    std::string seen;
    // std::out_of_range derives from std::logic_error, so this translator matches both exceptions
    // thrown below, while the second one matches only the first of them.
    monitor.register_exception_translator<std::logic_error>(
        [&seen](const std::logic_error&) { seen += "logic "; }, "first");
    monitor.register_exception_translator<std::out_of_range>(
        [&seen](const std::out_of_range& e) {
            seen += "range ";
            // The thrown string takes the place of the original exception and is reported like any
            // other thrown string, with the prefix "std::string: ".
            throw std::string("translated ") + e.what();
        },
        "second");
    // The first translator returns, so the exception goes on to the second one, which throws
    // its own in its place.
    const monitor_outcome translated =
        outcome_of(monitor, []() -> int { throw std::out_of_range("index"); });
    EXPECT_EQ(seen, "logic range ");
    EXPECT_EQ(translated.message, "std::string: translated index");

    // A plain std::logic_error does not match the second translator. Only "logic " is added, and
    // since the first translator returns, the original exception is reported.
    const monitor_outcome original =
        outcome_of(monitor, []() -> int { throw std::logic_error("kept"); });
    EXPECT_EQ(seen, "logic range logic ");
    EXPECT_EQ(original.message, "std::logic_error: kept");
    // The registered translators stay in place and do not affect a callable that returns normally.
    EXPECT_EQ(monitor.execute([] { return 3; }), 3);
}

// A holder that shows its link and its tag.
class visible_holder final : public detail::translator_holder_base {
  public:
    using translator_holder_base::translator_holder_base;
    // Passes the call straight through, since the test looks only at how holders are linked and
    // copied, never at translation.
    int operator()(function<int()> const& fn) override { return fn(); }
    const std::type_info& translated_type() const noexcept override { return typeid(void); }
    const translator_holder_base* link() const { return next.get(); }
    const std::string& name() const { return tag; }
};

TEST(PrgExecMonitorTranslators, CopiesShareTheRestOfTheChainAndCopyTheTag) {
    const auto tail = std::make_shared<visible_holder>(nullptr, "tail");
    const visible_holder head(tail, "head");
    const visible_holder copy(head);
    EXPECT_EQ(copy.link(), tail.get());
    EXPECT_EQ(copy.name(), "head");
    visible_holder assigned(nullptr, "other");
    // Assignment must return the object itself and replace both the null link and the tag "other".
    EXPECT_EQ(&(assigned = head), &assigned);
    EXPECT_EQ(assigned.link(), tail.get());
    EXPECT_EQ(assigned.name(), "head");
    // The four owners are the local pointer tail and the links of head, copy and assigned: copying
    // a holder shares the next one instead of cloning it.
    EXPECT_EQ(tail.use_count(), 4);
}

TEST(PrgExecMonitorTranslators, EraseRemovesEveryHolderWithTheTag) {
    execution_monitor monitor;
    monitor.erase_exception_translator("none");  // no chain: nothing happens
    int calls = 0;
    auto count = [&calls](const std::runtime_error&) { ++calls; };
    // The tag "gone" is given to the first and the last translator with "kept" between them, so
    // erasing has to unlink holders at both ends of the chain and keep the middle one.
    monitor.register_exception_translator<std::runtime_error>(count, "gone");
    monitor.register_exception_translator<std::runtime_error>(count, "kept");
    monitor.register_exception_translator<std::runtime_error>(count, "gone");
    auto raise = []() -> int { throw std::runtime_error("x"); };
    outcome_of(monitor, raise);
    // Each translator returns, so the exception passes through all three and each counts once.
    EXPECT_EQ(calls, 3);
    monitor.erase_exception_translator("gone");
    outcome_of(monitor, raise);
    // Only "kept" is left and adds one call: 3 + 1 = 4. Once it is erased too, the count stays at
    // 4.
    EXPECT_EQ(calls, 4);
    monitor.erase_exception_translator("kept");
    outcome_of(monitor, raise);
    EXPECT_EQ(calls, 4);
}

TEST(PrgExecMonitorInvalidParameter, IsReportedWhileSystemErrorsAreCaught) {
    const monitor_outcome outcome = outcome_of([] {
        std::uint32_t current = 0;
        // The mask has bits that the C runtime does not accept, so the call goes to the invalid
        // parameter handler. The monitor's handler turns that into a report, and the callable
        // never returns a value.
        return platform::controlfp_s(&current, 0, 0xDEAD0000);
    });
    EXPECT_EQ(outcome.code, parameter_check_error);
    EXPECT_EQ(outcome.message, "Invalid parameter detected by C runtime library");
    // The handler is in force only during the call.
    EXPECT_EQ(platform::set_invalid_parameter_handler(nullptr), nullptr);
}

TEST(PrgExecMonitorInvalidParameter, KeepsTheHandlerOfTheProcessOtherwise) {
    // Static, because the handler must be a plain function pointer and its lambda therefore cannot
    // capture anything.
    static int seen = 0;
    const auto own = [](const wchar_t*, const wchar_t*, const wchar_t*, unsigned, std::uintptr_t) {
        ++seen;
    };
    platform::set_invalid_parameter_handler(own);
    execution_monitor monitor;
    // With this off, the monitor must not install its own handler, so the one set above stays in
    // force during the call.
    monitor.catch_system_errors = false;
    // The null pointer comes with a mask that asks for a change. The handler returns, so the C
    // runtime function goes on and returns EINVAL, which execute passes on as an ordinary result.
    const int result = monitor.execute([] { return platform::controlfp_s(nullptr, 0, 0x100); });
    EXPECT_EQ(result, EINVAL);
    EXPECT_EQ(seen, 1);
    // The call returns the previous handler, which must still be the test's own, and at the same
    // time removes it for the tests that follow. The unary plus turns the lambda into a function
    // pointer for the comparison.
    EXPECT_EQ(platform::set_invalid_parameter_handler(nullptr), +own);
}

TEST(PrgExecMonitorExecute, AGuardThatCannotBeSetUpIsReported) {
    platform::fail_next(platform::operation::run_guarded, ENOMEM);
    bool ran = false;
    const monitor_outcome outcome = outcome_of([&ran] {
        ran = true;
        return 0;
    });
    // Without the guard the callable must not be started at all; the failure is reported as a
    // system_error thrown by the monitor itself, with the text for ENOMEM.
    EXPECT_FALSE(ran);
    EXPECT_EQ(outcome.code, thrown_exception_error);
    EXPECT_EQ(outcome.message, std::string("system_error produced by: alternate signal stack: ") +
                                   std::strerror(ENOMEM));
}

// Linux-only: there pthread_exit unwinds the thread's frames; the threads library of Windows ends
// the thread without unwinding.
#if !defined(_WIN32)
TEST(PrgExecMonitorExecute, ThreadExitUnwindsThroughTheMonitor) {
    static bool after_exit = false;
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, nullptr,
                  [](void*) -> void* {
                      execution_monitor monitor;
                      // On Linux, pthread_exit unwinds the stack much like an exception that must
                      // not be swallowed. If the monitor stopped it and returned, the next line
                      // would set the flag.
                      monitor.execute([]() -> int { pthread_exit(nullptr); });
                      after_exit = true;
                      return nullptr;
                  },
                  nullptr),
              0);
    // Joining first makes sure that the thread has ended before the flag is read.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    EXPECT_FALSE(after_exit);
}

#endif

}  // namespace
}  // namespace test
}  // namespace veltra
