#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "platform/platform.hpp"
#if defined(_WIN32)
#include "wine.hpp"
#else
#include <cerrno>

#include "platform/detail/errors.hpp"
#endif

namespace veltra::platform {
namespace {

// Each thread sets its last error and reads it back after the other has set its own; neither
// makes a system call in between (on Windows creating or joining a thread may set the caller's).
TEST(LastError, IsPerThread) {
    std::atomic<int> step{0};
    auto wait_for = [&step](int wanted) {
        while (step.load() != wanted) {
        }
    };
    std::thread other([&] {
        wait_for(1);
        EXPECT_EQ(get_last_error(), error_success);
        set_last_error(error_invalid_handle);
        step.store(2);
        wait_for(3);
        EXPECT_EQ(get_last_error(), error_invalid_handle);
    });
    set_last_error(error_access_denied);
    step.store(1);
    wait_for(2);
    EXPECT_EQ(get_last_error(), error_access_denied);
    step.store(3);
    other.join();
}

TEST(FormatMessage, KnownNumberGivesSystemStyleText) {
#if defined(_WIN32)
    VELTRA_SKIP_UNDER_WINE(VELTRA_WINE_MESSAGE_TEXTS);
#endif
    char* text = nullptr;
    std::uint32_t length = format_message(2, 0x0400, &text);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, std::strlen(text));
    EXPECT_EQ(std::string(text), "The system cannot find the file specified.\r\n");
    local_free(text);
}

TEST(FormatMessage, UnknownNumberFails) {
    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(format_message(123456, 0x0400, &text), 0u);
    EXPECT_EQ(text, nullptr);
    EXPECT_NE(get_last_error(), error_success);
    local_free(nullptr);  // releasing the null result is allowed
}

#if !defined(_WIN32)
// The layer reports a failed C library or kernel call by the system's number for its errno
// value: every value the layer names, and one it does not.
TEST(ErrorFromErrno, MapsEveryRow) {
    constexpr std::uint32_t error_too_many_open_files = 4;
    const struct {
        int errno_value;
        std::uint32_t error;
    } rows[] = {
        {ENOENT, error_file_not_found},      {ENOTDIR, error_file_not_found},
        {EACCES, error_access_denied},       {EPERM, error_access_denied},
        {EBADF, error_invalid_handle},       {ENOMEM, error_not_enough_memory},
        {EAGAIN, error_not_enough_memory},   {EMFILE, error_too_many_open_files},
        {ENFILE, error_too_many_open_files}, {EINVAL, error_invalid_parameter},
        {ENOSYS, error_not_supported},       {EIO, error_invalid_function},
        {0, error_invalid_function},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.errno_value);
        EXPECT_EQ(detail::error_from_errno(row.errno_value), row.error);
    }
}
#endif

void record_assertion(const char* expression, const char* file, unsigned line) {
    static std::string seen;
    seen = std::string(expression) + "|" + file + "|" + std::to_string(line);
    set_last_error(static_cast<std::uint32_t>(seen.size()));
}

TEST(AssertionReport, GoesToTheHookWhenOneIsSet) {
    assertion_hook before = set_assertion_hook(record_assertion);
    assertion_report("x < 1", "file.cpp", 7);
    EXPECT_EQ(get_last_error(), std::string("x < 1|file.cpp|7").size());
    EXPECT_EQ(set_assertion_hook(before), &record_assertion);
}

TEST(AssertionReport, WritesOneLineToStandardError) {
    testing::internal::CaptureStderr();
    assertion_report("(i < N)", "/src/a.cpp", 12);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Assertion failed: (i < N), file /src/a.cpp, line 12\n");
}

}  // namespace
}  // namespace veltra::platform
