// Processes: events, waits, the start of a program, and the records they take.
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>

#include "emulator.hpp"
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/platform.hpp"
#include "support/support.hpp"

namespace veltra::platform {
namespace {

// Creates events, waits on them and starts programs through the platform layer, checking both
// results and last errors. An event's handle ties the parts together: it is created inheritable,
// its value travels in a command line, and the started program signals it while the parent waits.
// The fixture counts the open descriptors before and after a test's body, so a handle left
// unclosed fails the test even when its other checks pass. The record sizes need no handles and
// are tested outside the fixture.
class PlatformProcesses : public ::testing::Test {
  protected:
    void SetUp() override { descriptors_ = test::open_descriptor_count(); }
    void TearDown() override { EXPECT_EQ(test::open_descriptor_count(), descriptors_); }

  private:
    int descriptors_ = 0;
};

// Whether started processes inherit `object`.
bool is_inheritable(handle object) {
#if defined(_WIN32)
    DWORD flags = 0;
    // A failed query short-circuits to false, so the flags are read only after they have been
    // filled.
    return GetHandleInformation(object, &flags) && (flags & HANDLE_FLAG_INHERIT) != 0;
#else
    // A failed fcntl returns -1, whose bits are all set, so a bad descriptor counts as not
    // inheritable.
    return (fcntl(static_cast<int>(reinterpret_cast<std::intptr_t>(object)), F_GETFD) &
            FD_CLOEXEC) == 0;
#endif
}

TEST(PlatformRecords, SizesAsTheSystemLaysThemOut) {
    const bool four_byte_words = sizeof(void*) == 4;
    // With 8-byte pointers, alignment adds 4 bytes after the leading size and 4 before the second
    // reserved pointer: 8 + 24 + 32 + 8 + 8 + 24 = 104.
    EXPECT_EQ(sizeof(startup_info), four_byte_words ? 68u : 104u);
    EXPECT_EQ(sizeof(security_attributes), four_byte_words ? 12u : 24u);
}

TEST_F(PlatformProcesses, EventsAreSignalledOrNot) {
    for (bool initial : {false, true}) {
        SCOPED_TRACE(initial);
        const security_attributes inheritable = {12, nullptr, true};
        // The unsignalled round passes inheritable attributes and the signalled one passes null,
        // so two rounds cover both states and both kinds of inheritance.
        const handle event = create_event(initial ? nullptr : &inheritable, true, initial, nullptr);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(is_inheritable(event), !initial);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(wait_for_multiple_objects(1, &event, false, 50),
                  initial ? wait_object_0 : wait_timeout);
        // The bound is loose enough for a busy machine, yet a timeout of 50 taken as seconds would
        // exceed it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_TRUE(close_handle(event));
    }
}

#if !defined(_WIN32)
// The arguments that the layer's events and waits over descriptors leave out, and descriptors
// that are no handles.
TEST_F(PlatformProcesses, BadArguments) {
    EXPECT_EQ(create_event(nullptr, false, false, nullptr), nullptr);
    EXPECT_EQ(get_last_error(), error_not_supported);
    EXPECT_EQ(create_event(nullptr, true, false, "named"), nullptr);
    EXPECT_EQ(get_last_error(), error_not_supported);
    const handle event = create_event(nullptr, true, false, nullptr);
    EXPECT_EQ(wait_for_multiple_objects(0, &event, false, 0), wait_failed);
    EXPECT_EQ(get_last_error(), error_invalid_parameter);
    EXPECT_EQ(wait_for_multiple_objects(1, &event, true, 0), wait_failed);
    EXPECT_EQ(get_last_error(), error_not_supported);
    // On Linux a handle's value is its descriptor number. Descriptor 1 is open but did not come
    // from the layer, so both the wait and the close must refuse it.
    const handle standard_output = reinterpret_cast<handle>(std::intptr_t{1});
    EXPECT_EQ(wait_for_multiple_objects(1, &standard_output, false, 0), wait_failed);
    EXPECT_EQ(get_last_error(), error_invalid_handle);
    EXPECT_FALSE(close_handle(standard_output));
    EXPECT_EQ(get_last_error(), error_invalid_handle);
    EXPECT_TRUE(close_handle(event));
}
#endif

// The command is taken by value because create_process wants a writable buffer. Handles are
// inherited, which the event test relies on.
bool start(std::string command, process_information& process) {
    startup_info startup = {};
    startup.cb = sizeof startup;
    startup.flags = startf_useshowwindow;
    startup.show_window = sw_shownormal;
    return create_process(nullptr, command.data(), nullptr, nullptr, true, 0, nullptr, nullptr,
                          &startup, &process);
}

TEST_F(PlatformProcesses, AStartedProcessSignalsAnInheritedEvent) {
    // A quoted program path with a blank in it.
    const test::scoped_directory scratch;
    const std::filesystem::path directory = scratch.path() + "/veltra debugger";
    std::filesystem::create_directories(directory);
#if defined(_WIN32)
    const std::filesystem::path program = directory / "fake debugger.exe";
    std::filesystem::copy_file(test::fake_debugger_program(), program);
#else
    const std::filesystem::path program = directory / "fake debugger";
    std::filesystem::create_symlink(VELTRA_FAKE_DEBUGGER, program);
#endif
    const security_attributes inheritable = {12, nullptr, true};
    const handle event = create_event(&inheritable, true, false, nullptr);
    // Two blanks and a tab separate the arguments, so splitting must treat a run of mixed white
    // space as one gap while keeping the quoted path whole.
    const std::string command = "\"" + program.string() + "\"  signal\t" +
                                std::to_string(get_current_process_id()) + " " +
                                std::to_string(reinterpret_cast<std::intptr_t>(event));
    process_information process = {};
    ASSERT_TRUE(start(command, process));
    EXPECT_GT(process.process_id, 0u);
    const handle waited[] = {event, process.process};
    // The event comes first in the array, so index 0 is expected even if the process has exited by
    // then. An exit without the signal would give index 1 and fail.
    EXPECT_EQ(wait_for_multiple_objects(2, waited, false, 10000), wait_object_0);
    EXPECT_EQ(wait_for_multiple_objects(1, &process.process, false, 10000), wait_object_0);
    EXPECT_TRUE(close_handle(process.process));
    EXPECT_TRUE(close_handle(event));
}

#if !defined(_WIN32)
// The failures of the layer's start over posix_spawnp and its own splitting of the command line.
TEST_F(PlatformProcesses, StartFailures) {
    process_information process = {};
    const struct {
        std::string command;
        bool started;  // reaches the system's start of a program, not only the argument checks
        std::uint32_t error;
    } cases[] = {
        {"/nonexistent/program", true, error_file_not_found},
        {"veltra-no-such-program-anywhere", true, error_file_not_found},
        {"/dev/null", true, error_access_denied},
        {"   ", false, error_invalid_parameter},
        {std::string(4096, 'x'), false, error_invalid_parameter},
    };
    // A blank command names no program, and the 4096-character one is refused before any start, so
    // these two cases run on every machine.
    for (const auto& c : cases) {
        if (c.started && !tests::start_failures_reported()) {
            std::printf(
                "not run: %s (this machine lacks a start that fails for a program that "
                "cannot run)\n",
                c.command.c_str());
            continue;
        }
        // The trace is cut to 40 characters to keep the overlong command out of the failure
        // output.
        SCOPED_TRACE(c.command.substr(0, 40));
        EXPECT_FALSE(start(c.command, process));
        EXPECT_EQ(get_last_error(), c.error);
    }
    // Each call departs from the supported form in one argument: first a separate program name,
    // then handles that are not inherited.
    char command[] = "true";
    EXPECT_FALSE(create_process("true", command, nullptr, nullptr, true, 0, nullptr, nullptr,
                                nullptr, &process));
    EXPECT_EQ(get_last_error(), error_not_supported);
    EXPECT_FALSE(create_process(nullptr, command, nullptr, nullptr, false, 0, nullptr, nullptr,
                                nullptr, &process));
    EXPECT_EQ(get_last_error(), error_not_supported);
}

#endif

}  // namespace
}  // namespace veltra::platform
