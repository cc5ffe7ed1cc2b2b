/*
 * Runs a separate program built on the runner and compares its exit value, standard output and
 * standard error with exact texts. The child's first argument picks what its main function does,
 * and environment variables switch the confirmation and the catching of system errors. Each test
 * goes through run_runner, which starts the child and brings line ends to one form. A process of
 * its own is needed because some cases end in a stack overflow or in death by a signal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>

#include "emulator.hpp"
#endif
#include "sanitizers.hpp"
#include "support/support.hpp"

namespace veltra::test {
namespace {

// The exit value of a program whose function the monitor reported failing.
constexpr int exit_exception_failure = 200;

// Written to standard error, while the details it mentions go to standard output, so the tests
// compare the two streams separately.
const std::string summary = "******** errors detected; see standard output for details ********\n";
const std::string confirmation = "no errors detected\n";

// The runner's program as a test sees it. On Windows its standard streams are in text mode,
// which writes each newline as the system's line end: the texts are compared in Linux terms.
program_result run_runner(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment = {}) {
    program_result result = run_program(VELTRA_RUNNER_CHILD, arguments, environment);
#if defined(_WIN32)
    // Drops a carriage return just when a newline follows: "a\r\n" becomes "a\n", while a lone
    // one, or one at the very end, stays and would show up as a difference.
    for (std::string* text : {&result.out, &result.err}) {
        std::string plain;
        for (std::size_t i = 0; i < text->size(); ++i)
            if (!((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n'))
                plain += (*text)[i];
        *text = plain;
    }
#endif
    return result;
}

// Three exit values are possible here: 0 for success, 1 when the function returns anything else,
// such as 3 or -1, and 200 when an exception was reported. execution_aborted counts as success.
TEST(PrgExecMonitorRunner, TextsAndExitValues) {
    // Just the exact lower-case "no" turns the confirmation off, and it doesn't silence errors. In
    // the last row the child prints 5 because argc counts the program's name, the word "arguments"
    // and three more, the empty one included.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        int exit_code;
        std::string out;
        std::string err;
    } cases[] = {
        {"returns 0", {"return", "0"}, {}, 0, "", confirmation},
        {"confirmation off", {"return", "0"}, {"VELTRA_PRG_MON_CONFIRM=no"}, 0, "", ""},
        {"NO is not no", {"return", "0"}, {"VELTRA_PRG_MON_CONFIRM=NO"}, 0, "", confirmation},
        {"empty is not no", {"return", "0"}, {"VELTRA_PRG_MON_CONFIRM="}, 0, "", confirmation},
        {"returns 3", {"return", "3"}, {}, 1, "\n**** error return code: 3\n", summary},
        {"returns -1", {"return", "-1"}, {}, 1, "\n**** error return code: -1\n", summary},
        {"error return is printed even when silenced",
         {"return", "3"},
         {"VELTRA_PRG_MON_CONFIRM=no"},
         1,
         "\n**** error return code: 3\n",
         summary},
        {"throws an int",
         {"throw-int"},
         {},
         exit_exception_failure,
         "\n**** exception(205): unknown type\n",
         summary},
        {"execution_aborted", {"abort"}, {}, 0, "", confirmation},
        {"monitor's system_error",
         {"system-error"},
         {},
         exit_exception_failure,
         "\n**** exception(205): system_error produced by: open(\"log\"): Permission denied\n",
         summary},
        {"arguments",
         {"arguments", "a b", "", "c"},
         {},
         0,
         "5 [arguments] [a b] [] [c]",
         confirmation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const program_result result = run_runner(c.arguments, c.environment);
        // Stops the test if the child was killed, since the exit value would then mean nothing.
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(PrgExecMonitorRunner, AccessViolationByTheSwitch) {
    VELTRA_SKIP_UNDER_SANITIZERS("real processor traps");
#if !defined(_WIN32)
    // The "no" case expects empty output from a child that dies of a signal, which can't be
    // checked where something else prints a message about the death.
    VELTRA_SKIP_UNLESS(tests::killed_programs_silent(),
                       "silence from a program killed by a signal");
#endif
    // No address appears because the child reads address 0, and the report leaves that one out.
    const std::string reported = "\n**** exception(225): memory access violation\n";
    const struct {
        const char* name;
        std::vector<std::string> environment;
        bool reported;
    } cases[] = {
        {"no switch", {}, true},
        {"empty", {"VELTRA_TEST_CATCH_SYSTEM_ERRORS="}, true},
        {"NO", {"VELTRA_TEST_CATCH_SYSTEM_ERRORS=NO"}, true},
        {"yes", {"VELTRA_TEST_CATCH_SYSTEM_ERRORS=yes"}, true},
        {"no", {"VELTRA_TEST_CATCH_SYSTEM_ERRORS=no"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const program_result result = run_runner({"read-0"}, c.environment);
        // Whether the fault is caught decides who ends the process: the monitor, with a report and
        // exit value 200, or the system, with no text at all.
        if (c.reported) {
            ASSERT_TRUE(result.exited);
            EXPECT_EQ(result.exit_code, exit_exception_failure);
            EXPECT_EQ(result.out, reported);
            EXPECT_EQ(result.err, summary);
        } else {
#if defined(_WIN32)
            // The system ends the process with the exception's code.
            ASSERT_TRUE(result.exited);
            // The exception code has its top bit set and reads as negative in an int, so it is
            // converted back to unsigned before the comparison.
            EXPECT_EQ(static_cast<DWORD>(result.exit_code), EXCEPTION_ACCESS_VIOLATION);
#else
            ASSERT_FALSE(result.exited);
            EXPECT_EQ(result.signal, SIGSEGV);
#endif
            // Neither the report nor the summary may appear, which shows that the monitor really
            // stayed out of the way.
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "");
        }
    }
}

// The report has to be produced although the main thread has used up its stack. Outside Windows
// the child first lowers its stack limit to 1 MiB, so the overflow comes quickly.
TEST(PrgExecMonitorRunner, StackOverflowOfTheMainThread) {
    VELTRA_SKIP_UNDER_SANITIZERS("real processor traps");
    const program_result result = run_runner({"overflow"});
    ASSERT_TRUE(result.exited);
    // The exit value is the same 200 as for other reported exceptions; the 225 appears in the text
    // alone.
    EXPECT_EQ(result.exit_code, exit_exception_failure);
    EXPECT_EQ(result.out, "\n**** exception(225): stack overflow\n");
    EXPECT_EQ(result.err, summary);
}

}  // namespace
}  // namespace veltra::test
