// The basic backend: capture of the calling thread's frames, and their text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <dlfcn.h>
#include <execinfo.h>
#include <stdlib.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <locale>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include "emulator_windows.hpp"
#endif
#include "platform/platform.hpp"
#include "sanitizers.hpp"
#include "veltra/stacktrace/frame.hpp"
#include "wine.hpp"

namespace veltra::stacktrace {
namespace {

const void* address(std::uintptr_t value) {
    return reinterpret_cast<const void*>(value);
}

// The address text: the stated figure (8 digits) in the x86 build, 16 digits in the x64 one.
std::string address_text(const char* x86_text, const char* x64_text) {
    return sizeof(void*) == 4 ? x86_text : x64_text;
}

std::string real_path(const char* path) {
    return std::filesystem::canonical(path).string();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the last line must end with a line feed";
    return lines;
}

TEST(StacktraceBasic, AddressTextHasEveryDigitUpperCase) {
    const struct {
        std::uintptr_t value;
        const char* x86_text;
        const char* x64_text;
    } cases[] = {
        {0, "0x00000000", "0x0000000000000000"},
        {31, "0x0000001F", "0x000000000000001F"},
        {0xABCDEF, "0x00ABCDEF", "0x0000000000ABCDEF"},
        {UINTPTR_MAX, "0xFFFFFFFF", "0xFFFFFFFFFFFFFFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x86_text);
        EXPECT_EQ(to_string(frame(address(c.value))), address_text(c.x86_text, c.x64_text));
    }
}

TEST(StacktraceBasic, TraceOfFramesInNoModuleIsNumberedAddressLines) {
    const frame frames[] = {frame(address(0x10)), frame(address(0x20)), frame(address(31))};
    EXPECT_EQ(detail::to_string(frames, 3),
              address_text(" 0# 0x00000010\n 1# 0x00000020\n 2# 0x0000001F\n",
                           " 0# 0x0000000000000010\n 1# 0x0000000000000020\n"
                           " 2# 0x000000000000001F\n"));
    EXPECT_EQ(detail::to_string(frames, 0), "");
}

TEST(StacktraceBasic, IndexesFromTenOnHaveNoLeadingBlank) {
    const std::vector<frame> frames(101, frame(address(0x10)));
    const std::vector<std::string> lines =
        lines_of(detail::to_string(frames.data(), static_cast<unsigned>(frames.size())));
    ASSERT_EQ(lines.size(), 101u);
    const std::string description = to_string(frames[0]);
    const struct {
        std::size_t line;
        const char* prefix;
    } cases[] = {{0, " 0# "}, {9, " 9# "}, {10, "10# "}, {99, "99# "}, {100, "100# "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        EXPECT_EQ(lines[c.line], c.prefix + description);
    }
}

// A global locale whose digits are grouped, restored afterwards.
class GroupedLocale : public testing::Test {
  protected:
    struct punctuation : std::numpunct<char> {
        explicit punctuation(std::string grouping) : grouping_(std::move(grouping)) {}
        char do_thousands_sep() const override { return ','; }
        std::string do_grouping() const override { return grouping_; }
        std::string grouping_;
    };
    void use_grouping(const char* grouping) {
        std::locale::global(std::locale(std::locale::classic(), new punctuation(grouping)));
    }
    void TearDown() override { std::locale::global(previous_); }

    std::locale previous_ = std::locale::global(std::locale::classic());
};

TEST_F(GroupedLocale, IndexesAreGroupedByTheGlobalLocale) {
    const std::vector<frame> frames(1001, frame(address(0x10)));
    const std::string description = to_string(frames[0]);
    const struct {
        const char* grouping;
        std::size_t line;
        const char* prefix;
    } cases[] = {
        {"\3", 5, " 5# "}, {"\3", 999, "999# "}, {"\3", 1000, "1,000# "},
        {"\1", 9, " 9# "}, {"\1", 10, "1,0# "},  {"\1", 123, "1,2,3# "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        use_grouping(c.grouping);
        const std::vector<std::string> lines =
            lines_of(detail::to_string(frames.data(), static_cast<unsigned>(frames.size())));
        ASSERT_EQ(lines.size(), frames.size());
        EXPECT_EQ(lines[c.line], c.prefix + description);
    }
}

void function_in_the_test_program() {}

TEST(StacktraceBasic, FrameInTheProgramNamesTheProgramsFile) {
    const frame f(reinterpret_cast<const void*>(&function_in_the_test_program));
    const std::string description = to_string(f);
    const std::string expected_end = " in " + real_path(VELTRA_TEST_PROGRAM_PATH);
    EXPECT_TRUE(description.ends_with(expected_end)) << description;
    EXPECT_EQ(description.find('\n'), std::string::npos);
    EXPECT_EQ(description.find('#'), std::string::npos);
    EXPECT_EQ(description.rfind("0x", 0), 0u) << description;
}

TEST(StacktraceBasic, UnavailableModuleInformationOnlyShortensTheDescription) {
    const frame f(reinterpret_cast<const void*>(&function_in_the_test_program));
    const std::string full = to_string(f);
    const std::string address_only = full.substr(0, full.find(" in "));
    for (platform::operation failing :
         {platform::operation::query_module_region, platform::operation::get_module_file_name}) {
        SCOPED_TRACE(static_cast<unsigned>(failing));
        platform::fail_next(failing, platform::error_access_denied);
        EXPECT_EQ(to_string(f), address_only);
        platform::clear_failures();
    }
}

// Collects from a known place: the frame after collect's own is this function's, and the one
// after that is the return address into this function's caller.
struct capture {
    std::vector<const void*> frames;
    const void* return_address;
};
__attribute__((noinline)) capture collect_here(unsigned max_frames_count, unsigned skip) {
    capture result{std::vector<const void*>(max_frames_count + 1, nullptr),
                   __builtin_return_address(0)};
    const unsigned count =
        detail::this_thread_frames::collect(result.frames.data(), max_frames_count, skip);
    result.frames.resize(count);
    asm volatile("" ::: "memory");  // no tail call: this frame stays on the stack
    return result;
}

TEST(StacktraceBasic, CollectStartsInsideCollectAndSkipsAsAsked) {
    VELTRA_SKIP_UNDER_WINE(
        "Wine names a module's file by its path on drive Z: (Z:\\work\\...), not by the path the "
        "build gave it");
    std::vector<capture> captures;
    for (unsigned skip : {0u, 1u, 2u, 3u})  // one call site, so that the stacks are alike
        captures.push_back(collect_here(16 - skip, skip));
    const capture& all = captures[0];
    ASSERT_GE(all.frames.size(), 4u);
    EXPECT_EQ(all.frames[2], all.return_address);
    EXPECT_TRUE(
        to_string(frame(all.frames[0])).ends_with(std::string(" in ") + VELTRA_BASIC_LIBRARY_PATH))
        << to_string(frame(all.frames[0]));
    EXPECT_TRUE(
        to_string(frame(all.frames[1])).ends_with(" in " + real_path(VELTRA_TEST_PROGRAM_PATH)));
    for (unsigned skip : {1u, 2u, 3u}) {
        SCOPED_TRACE(skip);
        const capture& skipped = captures[skip];
        ASSERT_EQ(skipped.frames.size(), all.frames.size() - skip);
        for (std::size_t i = 0; i < skipped.frames.size(); ++i)
            EXPECT_EQ(skipped.frames[i], all.frames[i + skip]) << i;
    }
}

TEST(StacktraceBasic, CollectStopsAtTheMaximumCount) {
    std::vector<capture> captures;
    for (unsigned max_frames_count : {64u, 3u, 0u})
        captures.push_back(collect_here(max_frames_count, 0));
    const capture& all = captures[0];
    ASSERT_GE(all.frames.size(), 4u);
    ASSERT_LT(all.frames.size(), 64u) << "the whole stack fits";
    EXPECT_EQ(captures[1].frames,
              std::vector<const void*>(all.frames.begin(), all.frames.begin() + 3));
    EXPECT_TRUE(captures[2].frames.empty());
    EXPECT_TRUE(collect_here(16, 1000).frames.empty()) << "skipping more frames than there are";
}

TEST(StacktraceBasic, CollectReportsAPlatformFailureAsNoFrames) {
    platform::fail_next(platform::operation::capture_stack_back_trace,
                        platform::error_not_supported);
    const void* const untouched = address(0x5A5A);
    const void* out[4] = {untouched, untouched, untouched, untouched};
    EXPECT_EQ(detail::this_thread_frames::collect(out, 4, 0), 0u);
    for (const void* a : out)
        EXPECT_EQ(a, untouched);
}

TEST(StacktraceBasic, TraceOfACollectedStackNamesItsModules) {
    VELTRA_SKIP_UNDER_WINE(
        "Wine names a module's file by its path on drive Z: (Z:\\work\\...), not by the path the "
        "build gave it");
    const capture here = collect_here(8, 0);
    std::vector<frame> frames;
    for (const void* a : here.frames)
        frames.emplace_back(a);
    const std::vector<std::string> lines =
        lines_of(detail::to_string(frames.data(), static_cast<unsigned>(frames.size())));
    ASSERT_EQ(lines.size(), frames.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        std::string expected = i < 10 ? " " : "";
        expected += std::to_string(i) + "# " + to_string(frames[i]);
        EXPECT_EQ(lines[i], expected);
        EXPECT_NE(lines[i].find(" in /"), std::string::npos);
    }
}

TEST(StacktraceBasic, CollectAndTextOffTheMainThread) {
#if defined(_WIN32)
    if (!tests::stack_walk_starts_at_the_caller())
        GTEST_SKIP() << "this machine lacks a system stack walk that starts at its caller";
#endif
    constexpr int thread_count = 4;
    std::vector<capture> captures(thread_count);
    std::vector<std::string> texts(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            captures[t] = collect_here(64, 0);
            std::vector<frame> frames(captures[t].frames.begin(), captures[t].frames.end());
            texts[t] = detail::to_string(frames.data(), static_cast<unsigned>(frames.size()));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < thread_count; ++t) {
        SCOPED_TRACE(t);
        const capture& c = captures[t];
        ASSERT_GE(c.frames.size(), 4u);
        ASSERT_LT(c.frames.size(), 64u) << "a thread's stack is short";
        EXPECT_EQ(c.frames[2], c.return_address);
        const std::vector<std::string> lines = lines_of(texts[t]);
        ASSERT_EQ(lines.size(), c.frames.size());
#if !defined(_WIN32)
        // The thread's first frames are the C library's, which started it.
        EXPECT_THAT(lines.back(), testing::HasSubstr("libc.so")) << texts[t];
#endif
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].substr(lines[i].find('#') + 2), to_string(frame(c.frames[i])));
    }
}

// A module's path is read into a buffer of the platform's path limit, 260 characters with the
// terminator: a longer path is described cut to 259 characters, and the terminator never gets
// into the text. The module is a copy loaded from a deep folder of the build tree, with file
// names that make its path 259, 260 and 300 characters long. (Linux only: Windows loads no
// module from a path that long.)
TEST(StacktraceBasic, AModulePathOfTheLimitOrLongerIsCutTo259Characters) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows loads no module from a path of 260 characters or more";
#else
    namespace fs = std::filesystem;
    std::string folder = fs::canonical(VELTRA_TEST_BUILD_DIRECTORY).string() + "/long_path_XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    // A folder below it deep enough that no file name needs more than 200 of the system's 255.
    const std::size_t depth = folder.size() < 99 ? 99 - folder.size() : 1;
    const fs::path deep = fs::path(folder) / std::string(depth, 'd');
    fs::create_directories(deep);
    constexpr std::size_t limit = 260;  // the path buffer, terminator included
    for (std::size_t length : {limit - 1, limit, std::size_t{300}}) {
        SCOPED_TRACE(length);
        const std::size_t name_length = length - deep.string().size() - 1;
        ASSERT_GT(name_length, 3u);
        const fs::path copy = deep / (std::string(name_length - 3, 'm') + ".so");
        ASSERT_EQ(copy.string().size(), length);
        fs::copy_file(VELTRA_COPIED_MODULE_PATH, copy);
        void* const module = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << ::dlerror();
        const void* const function = ::dlsym(module, "veltra_copied_module_function");
        ASSERT_NE(function, nullptr);
        const std::string description = to_string(frame(function));
        EXPECT_EQ(description.find('\0'), std::string::npos);
        EXPECT_TRUE(description.ends_with(" in " + copy.string().substr(0, limit - 1)))
            << description;
        ::dlclose(module);
    }
    fs::remove_all(folder);
#endif
}

// The rest compares the capture with glibc's backtrace and the ELF loader's view: Linux only.
#if !defined(_WIN32)

// Throws through `depth` frames of its own.
__attribute__((noinline)) void throw_through(unsigned depth) {
    if (depth == 0)
        throw std::runtime_error("through the frames");
    throw_through(depth - 1);
    asm volatile("" ::: "memory");  // no tail call: every level keeps its frame
}

struct glibc_and_collected {
    std::vector<void*> glibc;
    std::vector<const void*> collected;
};

__attribute__((noinline)) glibc_and_collected glibc_backtrace_and_collect() {
    glibc_and_collected result{std::vector<void*>(64), std::vector<const void*>(64)};
    result.glibc.resize(::backtrace(result.glibc.data(), 64));
    // Skipping collect's own frame: the first is the return address here.
    result.collected.resize(detail::this_thread_frames::collect(result.collected.data(), 64, 1));
    asm volatile("" ::: "memory");  // no tail call: this frame stays on the stack
    return result;
}

// The library walks stacks with its own reader of the unwind tables and loads no unwinder
// into the program: its exceptions and glibc's backtrace go through the compiler's unwinder
// as they did before the first capture, and backtrace sees the frames collect sees.
TEST(StacktraceBasic, ProgramStillUnwindsWithTheCompilersUnwinder) {
    ASSERT_FALSE(collect_here(16, 0).frames.empty());
    // A sanitizer's run-time stands in for both; the rest of the test holds under it too.
    if (!VELTRA_UNDER_ASAN && !VELTRA_UNDER_TSAN) {
        const struct {
            const char* symbol;
            const char* module;
        } cases[] = {{"_Unwind_RaiseException", "libgcc_s.so"}, {"backtrace", "libc.so"}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.symbol);
            void* const address = ::dlsym(RTLD_DEFAULT, c.symbol);
            ASSERT_NE(address, nullptr);
            Dl_info info;
            ASSERT_NE(::dladdr(address, &info), 0);
            EXPECT_THAT(info.dli_fname, testing::HasSubstr(c.module));
        }
    }
    EXPECT_THROW(throw_through(20), std::runtime_error);

    const glibc_and_collected walks = glibc_backtrace_and_collect();
    // Past their own call sites the two agree; a sanitizer's backtrace adds its own frames in
    // front.
    ASSERT_GE(walks.collected.size(), 4u);
    ASSERT_GE(walks.glibc.size(), walks.collected.size());
    EXPECT_TRUE(std::equal(walks.collected.begin() + 1, walks.collected.end(),
                           walks.glibc.end() - (walks.collected.size() - 1)));
}

#endif  // !defined(_WIN32)

}  // namespace
}  // namespace veltra::stacktrace
