// The platform operations behind the monitor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "emulator.hpp"
#include "platform/platform.hpp"
#include "prg_exec_monitor/support.hpp"
#include "sanitizers.hpp"

namespace veltra::platform {
namespace {

// Reads the x87 control word from the processor itself, so the checks don't rest on what
// controlfp_s reports about its own work. Bits 0-5 hold the exception masks; a set bit keeps that
// exception from trapping.
std::uint16_t x87_control() {
    std::uint16_t control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return control;
}

// The SSE unit has its own control and status register, so a mask written to the x87 alone would
// go unnoticed without this second reading. Its low six bits are sticky flags and the masks start
// at bit 7.
std::uint32_t mxcsr() {
    std::uint32_t value;
    __asm__ volatile("stmxcsr %0" : "=m"(value));
    return value;
}

// Saves the floating-point control word before each test and puts the exception masks back
// afterwards. Without that, a trap left unmasked by a failed assertion could kill a later test in
// the same process on a harmless inexact result.
class PlatformFloatingPoint : public ::testing::Test {
  protected:
    // A zero mask selects no bits to write, so this call just reads the current word.
    void SetUp() override { controlfp_s(&initial_, 0, 0); }
    void TearDown() override { controlfp_s(nullptr, initial_, mcw_em); }

  private:
    std::uint32_t initial_ = 0;
};

// Unmasks one exception at a time and looks for it in three places: the word controlfp_s returns,
// the x87 and MXCSR. For em_zerodivide the hardware bit is 0x04, so both units must show 0x3F &
// ~0x04 = 0x3B.
TEST_F(PlatformFloatingPoint, WritesTheMasksOfBothUnits) {
    // x87 and MXCSR bits of each mask: IM DM ZM OM UM PM are bits 0-5, and 7-12 of MXCSR.
    const struct {
        std::uint32_t mask;
        unsigned hardware;
    } cases[] = {{em_invalid, 0x01},  {em_denormal, 0x02},  {em_zerodivide, 0x04},
                 {em_overflow, 0x08}, {em_underflow, 0x10}, {em_inexact, 0x20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        std::uint32_t current = 0;
        // The mask argument selects the whole mcw_em group and the value leaves out c.mask, so the
        // other five masks are set whatever the previous case left.
        ASSERT_EQ(controlfp_s(&current, mcw_em & ~c.mask, mcw_em), 0);
        EXPECT_EQ(current, mcw_em & ~c.mask);
        EXPECT_EQ(x87_control() & 0x3F, 0x3F & ~c.hardware);
        EXPECT_EQ((mxcsr() >> 7) & 0x3F, 0x3F & ~c.hardware);
        // The way back is checked too: setting the full group must mask the exception again.
        ASSERT_EQ(controlfp_s(&current, mcw_em, mcw_em), 0);
        EXPECT_EQ(current, mcw_em);
    }
}

TEST_F(PlatformFloatingPoint, ClearfpReturnsAndClearsTheFlags) {
    // Drops flags raised by earlier code; they are sticky and would otherwise satisfy the first
    // check below without any division.
    clearfp();
    // Volatile operands force the division to happen at run time. A folded constant would raise no
    // flag, while 1/3 has no finite binary form and so must raise inexact.
    volatile double one = 1.0, three = 3.0;
    volatile double third = one / three;
    (void)third;
    // The same call returns the flags and clears them, which is why the next one must give 0.
    EXPECT_NE(clearfp() & em_inexact, 0u);
    EXPECT_EQ(clearfp(), 0u);
}

// A mask with bits the function doesn't accept is refused as a whole: the handler runs once,
// EINVAL comes back both as result and in errno, and the valid part of the request is not applied
// either.
TEST_F(PlatformFloatingPoint, AnInvalidMaskCallsTheHandlerAndChangesNothing) {
    // Static, because the handler is a plain function pointer: a lambda that captures nothing can
    // reach this counter but not an ordinary local.
    static int calls = 0;
    const auto previous =
        set_invalid_parameter_handler([](const wchar_t* expression, const wchar_t*, const wchar_t*,
                                         unsigned line, std::uintptr_t reserved) {
            EXPECT_EQ(expression, nullptr);
            EXPECT_EQ(line, 0u);
            EXPECT_EQ(reserved, 0u);
            ++calls;
        });
    const std::uint16_t control = x87_control();
    std::uint32_t current = 0x12345;
    // Cleared first, so that the EINVAL found below can come from this call alone.
    errno = 0;
    // The new value 0 would unmask every exception if the mcw_em part were honoured, so an
    // unchanged control word afterwards shows that nothing was written.
    EXPECT_EQ(controlfp_s(&current, 0, mcw_em | 0x300), EINVAL);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(x87_control(), control);
    // Put back so that later tests don't run into a handler that counts and checks for this one.
    set_invalid_parameter_handler(previous);
}

// EXPECT_DEATH runs the block in a child process, so the removed handler and the core dump setting
// don't reach the other tests. The empty pattern accepts whatever the child prints; what counts is
// that it dies.
TEST(PlatformFloatingPointDeath, AnInvalidParameterWithoutAHandlerEndsTheProcess) {
    VELTRA_SKIP_UNDER_SANITIZERS("death by abort");
    EXPECT_DEATH(
        {
            test::disable_core_dumps();
            set_invalid_parameter_handler(nullptr);
            controlfp_s(nullptr, 0, 0x40000000);
        },
        "");
}

// Looks functions up by name and compares the result with the address of the platform's own
// function, so a lookup that returns some other non-null pointer fails as well.
TEST(PlatformModules, FunctionsByModuleAndName) {
    const module_handle kernel32 = get_module_handle("KERNEL32");
    ASSERT_NE(kernel32, nullptr);
    EXPECT_EQ(reinterpret_cast<is_debugger_present_function>(
                  get_proc_address(kernel32, "IsDebuggerPresent")),
              &is_debugger_present);
    // Differs from the name above in case alone: function names are matched exactly.
    EXPECT_EQ(get_proc_address(kernel32, "isdebuggerpresent"), nullptr);
    EXPECT_EQ(get_last_error(), error_proc_not_found);
    const module_handle advapi32 = load_library("advapi32");
    ASSERT_NE(advapi32, nullptr);
    // Loading and looking up must agree on one handle per module, since callers may get it either
    // way.
    EXPECT_EQ(get_module_handle("advapi32"), advapi32);
    EXPECT_EQ(reinterpret_cast<reg_close_key_function>(get_proc_address(advapi32, "RegCloseKey")),
              &reg_close_key);
    // A module the platform doesn't offer gives null from both calls, and load_library leaves the
    // reason in the last error.
    EXPECT_EQ(load_library("user32"), nullptr);
    EXPECT_EQ(get_last_error(), error_mod_not_found);
    EXPECT_EQ(get_module_handle("user32"), nullptr);
    // A non-null pointer that is no module handle must be refused with its own error, not reported
    // as a missing function.
    int not_a_module = 0;
    EXPECT_EQ(get_proc_address(&not_a_module, "RegCloseKey"), nullptr);
    EXPECT_EQ(get_last_error(), error_invalid_handle);
}

// Holds only while the test itself runs without a debugger; stepping through it makes the first
// check fail. With none attached, the last-resort filter chooses to execute the handler, even for
// a breakpoint.
TEST(PlatformDebugger, NoneAttachedHere) {
    EXPECT_FALSE(is_debugger_present());
    EXPECT_EQ(unhandled_exception_filter(exception_record{exception_breakpoint, 0, {}}),
              exception_execute_handler);
}

// The registry is a directory of files, one per value, so the tests can plant values by writing
// files. The descriptor count is taken once those files are closed and compared after each test: a
// key left open by a test, or a file left open by a query, fails it.
class PlatformRegistry : public ::testing::Test {
  protected:
    void SetUp() override {
        registry_.set_debugger("dbg -p %ld");
        // The stream is a temporary that ends with the statement, so the file is written and
        // closed before descriptors are counted.
        std::ofstream(registry_.debugger_key() + "/Plain") << "no newline";
        // Opening the stream is enough to create the file, which gives a value with no bytes.
        std::ofstream(registry_.debugger_key() + "/Empty");
        descriptors_ = test::open_descriptor_count();
    }
    void TearDown() override { EXPECT_EQ(test::open_descriptor_count(), descriptors_); }

    hkey open_debugger_key() {
        hkey key = 0;
        // ASSERT macros return from the function without a value, so they can't be used here; on
        // failure the caller gets key 0.
        EXPECT_EQ(reg_open_key(hkey_local_machine, debugger_key, &key), 0);
        return key;
    }

    static constexpr char debugger_key[] =
        "Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug";
    test::scoped_registry registry_;

  private:
    int descriptors_ = 0;
};

// Follows the usual two calls: ask for the length with no buffer, then fetch the data. Both must
// give the same length.
TEST_F(PlatformRegistry, ReadsValuesAsText) {
    const hkey key = open_debugger_key();
    const struct {
        char const* name;
        std::string text;
    } cases[] = {{"Debugger", "dbg -p %ld"}, {"Plain", "no newline"}, {"Empty", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t type = 0;
        std::uint32_t length = 0;
        EXPECT_EQ(reg_query_value(key, c.name, nullptr, &type, nullptr, &length), 0);
        // The length includes the terminating zero: "dbg -p %ld" has 10 characters and gives 11,
        // and the empty value gives 1.
        EXPECT_EQ(length, c.text.size() + 1);
        char data[64];
        // Goes in as the buffer's capacity and comes back as the number of bytes in the value, so
        // it has to be set before each call that passes a buffer.
        length = sizeof data;
        EXPECT_EQ(reg_query_value(key, c.name, nullptr, &type,
                                  reinterpret_cast<unsigned char*>(data), &length),
                  0);
        EXPECT_EQ(type, reg_sz);
        EXPECT_EQ(length, c.text.size() + 1);
        // Building the string from the bare pointer relies on the terminating zero being stored,
        // even for files that don't end in one.
        EXPECT_EQ(std::string(data), c.text);
    }
    EXPECT_EQ(reg_close_key(key), 0);
}

TEST_F(PlatformRegistry, Failures) {
    const hkey key = open_debugger_key();
    char data[64];
    // Too small for the 11 bytes of the value. The call must fail and still report the size
    // needed, so that a caller can retry with a larger buffer.
    std::uint32_t length = 4;
    EXPECT_EQ(reg_query_value(key, "Debugger", nullptr, nullptr,
                              reinterpret_cast<unsigned char*>(data), &length),
              static_cast<std::int32_t>(error_more_data));
    EXPECT_EQ(length, 11u);
    // The third parameter must be null; a pointer to a zero is refused all the same.
    std::uint32_t reserved = 0;
    length = sizeof data;
    EXPECT_EQ(reg_query_value(key, "Debugger", &reserved, nullptr,
                              reinterpret_cast<unsigned char*>(data), &length),
              static_cast<std::int32_t>(error_invalid_parameter));
    // Values are files, so a name pasted into a path could leave the key: "../AeDebug/Debugger"
    // would find the real value that way. Such names, the directory entries and the empty name
    // must count as missing values.
    for (char const* name : {"Missing", "..", ".", "../AeDebug/Debugger", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(reg_query_value(key, name, nullptr, nullptr, nullptr, &length),
                  static_cast<std::int32_t>(error_file_not_found));
    }
    hkey other = 0;
    // The same rule for subkeys: ".." must not climb to the parent, although the path would lead
    // back to an existing key.
    EXPECT_EQ(reg_open_key(key, "..\\AeDebug", &other),
              static_cast<std::int32_t>(error_file_not_found));
    EXPECT_EQ(reg_open_key(hkey_local_machine, "Software\\Missing", &other),
              static_cast<std::int32_t>(error_file_not_found));
    // The predefined root can start a path, but it is not an opened key: it can be neither queried
    // nor closed.
    EXPECT_EQ(reg_query_value(hkey_local_machine, "Debugger", nullptr, nullptr, nullptr, &length),
              static_cast<std::int32_t>(error_invalid_handle));
    EXPECT_EQ(reg_close_key(key), 0);
    // The first close ended the handle, so a second one must be refused.
    EXPECT_EQ(reg_close_key(key), static_cast<std::int32_t>(error_invalid_handle));
    EXPECT_EQ(reg_close_key(hkey_local_machine), static_cast<std::int32_t>(error_invalid_handle));
}

TEST_F(PlatformRegistry, OpensSubkeysOfAnOpenedKey) {
    hkey software = 0;
    // Backslashes at either end of the path are ignored.
    ASSERT_EQ(reg_open_key(hkey_local_machine, "\\Software\\", &software), 0);
    hkey key = 0;
    ASSERT_EQ(reg_open_key(software, "Microsoft\\Windows NT\\CurrentVersion\\AeDebug", &key), 0);
    std::uint32_t length = 0;
    EXPECT_EQ(reg_query_value(key, "Debugger", nullptr, nullptr, nullptr, &length), 0);
    // A null subkey opens the same key once more. The result is closed separately below, and the
    // fixture's descriptor count shows whether any of the three stayed open.
    hkey same = 0;
    ASSERT_EQ(reg_open_key(key, nullptr, &same), 0);
    EXPECT_EQ(reg_query_value(same, "Debugger", nullptr, nullptr, nullptr, &length), 0);
    for (hkey opened : {software, key, same})
        EXPECT_EQ(reg_close_key(opened), 0);
}

// Event handles are descriptors here, so comparing the count before and after each test catches a
// handle that was not closed, on the failure paths too.
class PlatformProcesses : public ::testing::Test {
  protected:
    void SetUp() override { descriptors_ = test::open_descriptor_count(); }
    void TearDown() override { EXPECT_EQ(test::open_descriptor_count(), descriptors_); }

  private:
    int descriptors_ = 0;
};

// The sizes follow from pointer width and alignment. For security_attributes that is 4 + 4 + 4 =
// 12 bytes with four-byte pointers, and 4 + 4 padding + 8 + 4 + 4 padding = 24 with eight-byte
// ones.
TEST(PlatformRecords, SizesAsTheSystemLaysThemOut) {
    const bool four_byte_words = sizeof(void*) == 4;
    EXPECT_EQ(sizeof(startup_info), four_byte_words ? 68u : 104u);
    EXPECT_EQ(sizeof(security_attributes), four_byte_words ? 12u : 24u);
}

// Each round checks two things at once: an unsignalled event that is inheritable, then a signalled
// one with default attributes.
TEST_F(PlatformProcesses, EventsAreSignalledOrNot) {
    for (bool initial : {false, true}) {
        SCOPED_TRACE(initial);
        const security_attributes inheritable = {12, nullptr, true};
        const handle event = create_event(initial ? nullptr : &inheritable, true, initial, nullptr);
        ASSERT_NE(event, nullptr);
        const int descriptor = static_cast<int>(reinterpret_cast<std::intptr_t>(event));
        // Close-on-exec must be set exactly when the event is not inheritable. That is the round
        // with null attributes, where initial is true, so initial serves as the expected value.
        EXPECT_EQ((fcntl(descriptor, F_GETFD) & FD_CLOEXEC) != 0, initial);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(wait_for_multiple_objects(1, &event, false, 50),
                  initial ? wait_object_0 : wait_timeout);
        // A wide bound: it catches a wait that ignores its 50 ms limit without failing on a slow
        // machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_TRUE(close_handle(event));
    }
}

TEST_F(PlatformProcesses, BadArguments) {
    // The second argument asks for manual reset. Events that reset themselves and named events are
    // refused openly, so a caller can't mistake them for supported ones.
    EXPECT_EQ(create_event(nullptr, false, false, nullptr), nullptr);
    EXPECT_EQ(get_last_error(), error_not_supported);
    EXPECT_EQ(create_event(nullptr, true, false, "named"), nullptr);
    EXPECT_EQ(get_last_error(), error_not_supported);
    const handle event = create_event(nullptr, true, false, nullptr);
    EXPECT_EQ(wait_for_multiple_objects(0, &event, false, 0), wait_failed);
    EXPECT_EQ(get_last_error(), error_invalid_parameter);
    EXPECT_EQ(wait_for_multiple_objects(1, &event, true, 0), wait_failed);
    EXPECT_EQ(get_last_error(), error_not_supported);
    // Descriptor 1 is normally open, yet create_event didn't make it. Waiting on it or closing it
    // through a handle must fail, or a stray value could close the program's output.
    const handle standard_output = reinterpret_cast<handle>(std::intptr_t{1});
    EXPECT_EQ(wait_for_multiple_objects(1, &standard_output, false, 0), wait_failed);
    EXPECT_EQ(get_last_error(), error_invalid_handle);
    EXPECT_FALSE(close_handle(standard_output));
    EXPECT_EQ(get_last_error(), error_invalid_handle);
    EXPECT_TRUE(close_handle(event));
}

// Takes the command by value because create_process wants a writable buffer. Handles are
// inherited, which the test with the event depends on.
bool start(std::string command, process_information& process) {
    startup_info startup = {};
    startup.cb = sizeof startup;
    startup.flags = startf_useshowwindow;
    startup.show_window = sw_shownormal;
    return create_process(nullptr, command.data(), nullptr, nullptr, true, 0, nullptr, nullptr,
                          &startup, &process);
}

// An inherited descriptor keeps its number in the new process, so the event can be handed over as
// a decimal number on the command line. The doubled blank and the tab check that arguments are
// split at runs of white space.
TEST_F(PlatformProcesses, AStartedProcessSignalsAnInheritedEvent) {
    // A quoted program path with a blank in it.
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("veltra debugger " + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    // A link gives the program a path with blanks without copying it; the process id in the
    // directory name keeps parallel runs apart.
    std::filesystem::create_symlink(VELTRA_FAKE_DEBUGGER, directory / "fake debugger");
    const security_attributes inheritable = {12, nullptr, true};
    const handle event = create_event(&inheritable, true, false, nullptr);
    const std::string command = "\"" + (directory / "fake debugger").string() + "\"  signal\t" +
                                std::to_string(getpid()) + " " +
                                std::to_string(reinterpret_cast<std::intptr_t>(event));
    process_information process = {};
    ASSERT_TRUE(start(command, process));
    EXPECT_GT(process.process_id, 0u);
    // The event comes first, so wait_object_0 means the event. If the process has already ended,
    // both are signalled and the lower index must still win.
    const handle waited[] = {event, process.process};
    EXPECT_EQ(wait_for_multiple_objects(2, waited, false, 10000), wait_object_0);
    // The process handle becomes signalled when the process ends. Waiting for that also keeps the
    // directory in place while the program may still need it.
    EXPECT_EQ(wait_for_multiple_objects(1, &process.process, false, 10000), wait_object_0);
    EXPECT_TRUE(close_handle(process.process));
    EXPECT_TRUE(close_handle(event));
    std::filesystem::remove_all(directory);
}

// Each failure must be known when the call returns, not later through a child that exits at once.
// The cases are a missing path, a name not found by searching, a file that can't be executed, a
// command without a program and one that is too long.
TEST_F(PlatformProcesses, StartFailures) {
    VELTRA_SKIP_UNDER_EMULATOR("its process start reports a program that cannot run as started");
    process_information process = {};
    const struct {
        std::string command;
        std::uint32_t error;
    } cases[] = {
        {"/nonexistent/program", error_file_not_found},
        {"veltra-no-such-program-anywhere", error_file_not_found},
        {"/dev/null", error_access_denied},
        {"   ", error_invalid_parameter},
        {std::string(4096, 'x'), error_invalid_parameter},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters so that the 4096-character case doesn't flood the trace.
        SCOPED_TRACE(c.command.substr(0, 40));
        EXPECT_FALSE(start(c.command, process));
        EXPECT_EQ(get_last_error(), c.error);
    }
    // An array, since the command must be writable. Naming the program apart from its command, and
    // starting without handle inheritance, are both refused as unsupported.
    char command[] = "true";
    EXPECT_FALSE(create_process("true", command, nullptr, nullptr, true, 0, nullptr, nullptr,
                                nullptr, &process));
    EXPECT_EQ(get_last_error(), error_not_supported);
    EXPECT_FALSE(create_process(nullptr, command, nullptr, nullptr, false, 0, nullptr, nullptr,
                                nullptr, &process));
    EXPECT_EQ(get_last_error(), error_not_supported);
}

// The record a filter receives, and the order in which the regions are asked.
struct seen_record {
    exception_record record = {};
    // 0 until a filter runs; record_and_decline sets 1 and take sets 2, so the value tells which
    // filter was asked.
    int asked = 0;
};

// Copies the record for later checks and passes the exception on to the enclosing region.
int record_and_decline(void* seen, const exception_record& record) noexcept {
    static_cast<seen_record*>(seen)->record = record;
    static_cast<seen_record*>(seen)->asked = 1;
    return exception_continue_search;
}

// Accepts whatever arrives, which ends the region it belongs to with guarded_result::handled.
int take(void* seen, const exception_record&) noexcept {
    static_cast<seen_record*>(seen)->asked = 2;
    return exception_execute_handler;
}

// Volatile, so the compiler can't see that the pointers made from these are invalid constants and
// drop or rewrite the accesses.
volatile std::uintptr_t address_0x20 = 0x20;
volatile std::uintptr_t address_0x30 = 0x30;

// Raises real faults inside two nested regions. The inner filter records and declines, the outer
// one takes the exception, so one run checks both the record's contents and the search from inner
// to outer.
TEST(PlatformTraps, RecordsOfAccessViolations) {
    VELTRA_SKIP_UNDER_SANITIZERS("real processor traps");
    VELTRA_SKIP_UNDER_EMULATOR("it does not save the page fault's error code");
    const long page = sysconf(_SC_PAGESIZE);
    // Readable and writable but not executable, so calling into it faults on the instruction
    // fetch. Static storage lets the lambda use it without a capture, which its conversion to a
    // function pointer requires.
    static void* data_page = mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const struct {
        char const* name;
        void (*fault)(void*);
        std::uintptr_t access;
        std::uintptr_t address;
    } cases[] = {
        {"read", [](void*) { (void)*reinterpret_cast<volatile int*>(address_0x20); }, 0, 0x20},
        {"write", [](void*) { *reinterpret_cast<volatile int*>(address_0x30) = 0; }, 1, 0x30},
        {"execute", [](void*) { reinterpret_cast<void (*)()>(data_page)(); }, 8,
         reinterpret_cast<std::uintptr_t>(data_page)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen_record inner, outer;
        // run_guarded passes its function a single pointer, so the fault to raise and the place
        // for the inner record travel together in this struct.
        struct region {
            void (*fault)(void*);
            seen_record* inner;
        } nested = {c.fault, &inner};
        // The inner result is dropped because its filter declines: control goes straight to the
        // outer region and doesn't come back here.
        const auto run_inner = [](void* context) {
            region& r = *static_cast<region*>(context);
            run_guarded(r.fault, nullptr, &record_and_decline, r.inner);
        };
        EXPECT_EQ(run_guarded(run_inner, &nested, &take, &outer), guarded_result::handled);
        EXPECT_EQ(inner.asked, 1);
        EXPECT_EQ(outer.asked, 2);
        EXPECT_EQ(inner.record.exception_code, exception_access_violation);
        EXPECT_EQ(inner.record.number_parameters, 2u);
        // The first parameter is the kind of access, 0 for read, 1 for write and 8 for execute;
        // the second is the address that was touched, such as 0x20 for the read.
        EXPECT_EQ(inner.record.exception_information[0], c.access);
        EXPECT_EQ(inner.record.exception_information[1], c.address);
    }
    munmap(data_page, static_cast<std::size_t>(page));
}

TEST(PlatformTraps, ExceptionsPassThroughAndTheRegionCloses) {
    struct sigaction before = {};
    // A null new action only reads the current one, so the test itself leaves the disposition
    // alone.
    sigaction(SIGSEGV, nullptr, &before);
    seen_record seen;
    // A C++ exception is not a fault: it must leave run_guarded with its type intact, and the
    // signal disposition must be back in place even on that way out.
    EXPECT_THROW(run_guarded([](void*) { throw 5; }, nullptr, &take, &seen), int);
    struct sigaction after = {};
    sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    EXPECT_EQ(run_guarded([](void*) {}, nullptr, &take, &seen), guarded_result::returned);
    // Covers both runs above: neither the throw nor the plain return may consult the filter.
    EXPECT_EQ(seen.asked, 0);
}

}  // namespace
}  // namespace veltra::platform
