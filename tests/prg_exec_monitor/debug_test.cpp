/*
 * Checks how the debug services detect a debugger, break into it and attach one, and how the
 * execution monitor uses them. The attach tests register a command line for a fake debugger, call
 * attach_debugger, and expect true only if that program starts and signals that it is ready. Their
 * fixture compares the number of open descriptors before and after each test, so a path that fails
 * halfway must still close what it opened. Tests that depend on a debugger being absent skip
 * themselves when the test program is being traced, and those that raise real traps or trace a
 * child are skipped under sanitizers.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/platform.hpp"
#include "prg_exec_monitor/faults.hpp"
#include "sanitizers.hpp"
#include "support/support.hpp"
#include "veltra/prg_exec_monitor/debug.hpp"
#include "veltra/prg_exec_monitor/execution_monitor.hpp"

namespace veltra::test {
namespace {

TEST(PrgExecMonitorDebug, NoDebuggerHere) {
    if (tracer_attached())
        GTEST_SKIP() << "a tracer is attached to this test program";
    EXPECT_FALSE(debug::under_debugger());
}

TEST(PrgExecMonitorDebug, TheDoNothingServices) {
    // Both forms return an empty string, with or without a startup function, even right after a
    // name was given.
    EXPECT_EQ(debug::set_debugger("gdb"), "");
    EXPECT_EQ(debug::set_debugger("", [](debug::dbg_startup_info const&) {}), "");
    // A leak report would be written as the program ends: a child asks for one, allocates a
    // block that it never frees and ends.
    const scoped_directory directory;
    // The file lies in a fresh temporary directory, so if it exists later, the child must have
    // written it.
    const std::string leaks = directory.path() + "/leaks.txt";
    // The child ends through std::exit, which runs the exit handlers, where a report would be due.
    // Exit code 0 also shows that break_memory_alloc(1) did not stop the allocation.
    EXPECT_EXIT(
        {
            debug::detect_memory_leaks(true, leaks.c_str());
            debug::break_memory_alloc(1);
            static int* const unfreed = new int(5);
            std::exit(*unfreed == 5 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(std::filesystem::exists(leaks));
}

TEST(PrgExecMonitorDebug, BreakWithoutADebuggerLetsTheProgramGoOn) {
    VELTRA_SKIP_UNDER_SANITIZERS("real processor traps");
    if (tracer_attached())
        GTEST_SKIP() << "a tracer is attached to this test program";
    debug::debugger_break();
    // Inside a monitored call the breakpoint stays with debugger_break.
    execution_monitor monitor;
    // Getting 3 back shows that the trap neither ended the call nor became an execution_exception:
    // the callable went on after the break.
    EXPECT_EQ(monitor.execute([] {
        debug::debugger_break();
        return 3;
    }),
              3);
}

// The registry member is constructed before SetUp and destroyed after TearDown, so descriptors it
// holds throughout count equally in both readings. A test that leaves one open on purpose must add
// it to descriptors_, or TearDown reports a leak.
class PrgExecMonitorAttach : public ::testing::Test {
  protected:
    void SetUp() override { descriptors_ = open_descriptor_count(); }
    void TearDown() override {
        platform::clear_failures();
        EXPECT_EQ(open_descriptor_count(), descriptors_);
    }
    scoped_registry registry_;
    int descriptors_ = 0;
};

TEST_F(PrgExecMonitorAttach, StartsTheDebuggerAndWaitsUntilItIsReady) {
    // The argument picks the fake debugger's behaviour: with "signal" it reports that it is ready,
    // with "silent" it ends without doing so.
    registry_.set_debugger(registry_.fake_debugger_command("signal"));
    EXPECT_TRUE(debug::attach_debugger(false));
    EXPECT_TRUE(debug::attach_debugger(true));  // then breaks, which goes on without a debugger
}

TEST_F(PrgExecMonitorAttach, FalseWhenTheDebuggerEndsWithoutSignalling) {
    registry_.set_debugger(registry_.fake_debugger_command("silent"));
    // The wait has to notice the end of the debugger process as well as the ready event; waiting
    // for the event alone could not tell that the signal will never come.
    EXPECT_FALSE(debug::attach_debugger(false));
}

TEST_F(PrgExecMonitorAttach, FalseWithoutTheKeyOrTheValue) {
    // The first call runs before anything was registered, the second after a value was set and
    // removed again.
    EXPECT_FALSE(debug::attach_debugger(false));
    registry_.set_debugger("unused");
    registry_.remove_debugger();
    EXPECT_FALSE(debug::attach_debugger(false));
}

TEST_F(PrgExecMonitorAttach, FalseForTemplatesThatCannotBeUsed) {
    // The same debugger with a usable template is started: each case fails for its own fault.
    const std::string debugger = "\"" + registry_.fake_debugger() + "\" signal";
    registry_.set_debugger(debugger + " %ld %ld");
    ASSERT_TRUE(debug::attach_debugger(false));
    // The usable template is the base for the length case, which pads it with spaces to exactly
    // 200 characters. That fills the 200-byte command buffer and leaves no byte for the
    // terminator. The padding is computed as 200 minus the size, so the template has to be shorter
    // than 200 characters.
    const std::string usable = debugger + " %ld %ld ";
    const std::string cases[] = {
        debugger + " %s %ld",                            // another conversion
        debugger + " %ld %ld %ld",                       // a third placeholder
        usable + std::string(200 - usable.size(), ' '),  // no room for the terminator
        debugger + std::string(250, ' ') + " %ld %ld",   // a value longer than its buffer
        "/nonexistent/debugger %ld %ld",                 // cannot be started
        "",                                              // nothing to start
    };
    // Each round replaces the registered command, so the cases do not depend on one another.
    for (const std::string& command : cases) {
        SCOPED_TRACE(command);
        registry_.set_debugger(command);
        EXPECT_FALSE(debug::attach_debugger(false));
    }
}

TEST_F(PrgExecMonitorAttach, FalseWhenAPlatformOperationFails) {
    registry_.set_debugger(registry_.fake_debugger_command("signal"));
    using platform::operation;
    // Each row makes one step of attaching fail. The two wait rows differ in how: a wait that runs
    // out of time has no error but returns wait_timeout, while a failed wait sets an error and has
    // the result 0.
    const struct {
        char const* name;
        operation failing;
        std::uint32_t error;
        std::intptr_t result;
        int leaked;  // a key whose close "failed" stays open
    } cases[] = {
        {"event", operation::create_event, platform::error_not_enough_memory, 0, 0},
        {"open key", operation::reg_open_key, platform::error_access_denied, 0, 0},
        {"read value", operation::reg_query_value, platform::error_more_data, 0, 0},
        {"close key", operation::reg_close_key, platform::error_invalid_handle, 0, 1},
        {"start", operation::create_process, platform::error_file_not_found, 0, 0},
        {"wait ends by time", operation::wait_for_multiple_objects, 0, platform::wait_timeout, 0},
        {"wait fails", operation::wait_for_multiple_objects, platform::error_invalid_handle, 0, 0},
    };
    for (const auto& c : cases) {
#if defined(_WIN32)
        const bool registry = c.failing == operation::reg_open_key ||
                              c.failing == operation::reg_query_value ||
                              c.failing == operation::reg_close_key;
        if (registry) {
            std::printf(
                "not run: %s (the system's registry functions, bound by name, have no "
                "test seam in front of them)\n",
                c.name);
            continue;
        }
#endif
        SCOPED_TRACE(c.name);
        // The failure is armed for a single call, so the other steps of the attach, including its
        // cleanup, run for real.
        platform::fail_next(c.failing, c.error, 1, c.result);
        EXPECT_FALSE(debug::attach_debugger(false));
        platform::clear_failures();
        // A close that is made to fail never reaches the real close, so one descriptor stays open.
        // Raising the expected count by one keeps this check, the later rows and TearDown exact.
        descriptors_ += c.leaked;
        EXPECT_EQ(open_descriptor_count(), descriptors_);
    }
    // With no failure armed the same command works again, so the failed attempts left nothing
    // behind that blocks a later attach.
    EXPECT_TRUE(debug::attach_debugger(false));
}

TEST_F(PrgExecMonitorAttach, TheMonitorStartsADebuggerAtTheFirstTrap) {
    VELTRA_SKIP_UNDER_SANITIZERS("real processor traps");
    registry_.set_debugger(registry_.fake_debugger_command("signal"));
    execution_monitor monitor;
    monitor.auto_start_debugger = true;
    // Attached, the breakpoint is resumed and system errors are no longer caught.
    EXPECT_EQ(monitor.execute([] { return breakpoint() + 4; }), 5);
    // The monitor changes its own public field, so the setting outlasts the call and applies to
    // later calls on the same object.
    EXPECT_FALSE(monitor.catch_system_errors);
}

#if !defined(_WIN32)
// A debugger here is a tracer (ptrace) of a child process.
TEST(PrgExecMonitorUnderDebugger, SystemErrorsAreLeftToTheDebugger) {
    VELTRA_SKIP_UNDER_SANITIZERS("tracing a child process");
    const scoped_registry registry;
    registry.set_debugger(registry.fake_debugger_command("signal"));
    // The lambda runs in the traced child and only its bool comes back; an empty optional means
    // that tracing was not possible. A usable fake debugger is registered, so the false from
    // attach_debugger comes from a debugger being there already. The field is tested last because
    // execute is what clears it.
    const std::optional<bool> passed = traced([] {
        execution_monitor monitor;
        return debug::under_debugger() && !debug::attach_debugger(true) &&
               monitor.execute([] { return 2; }) == 2 && !monitor.catch_system_errors;
    });
    if (!passed)
        GTEST_SKIP() << "this machine lacks the tracing of a child process by its parent";
    EXPECT_TRUE(*passed);
}

#endif

}  // namespace
}  // namespace veltra::test
