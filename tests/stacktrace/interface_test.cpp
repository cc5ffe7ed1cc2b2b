// Built once against each backend: the same program links either library without change, and
// both keep the contract they share.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <process.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "veltra/stacktrace/frame.hpp"

namespace veltra::stacktrace {
namespace {

void some_function() {}

TEST(StacktraceInterface, FramesHaveNoSymbolInformation) {
    const frame frames[] = {frame(), frame(reinterpret_cast<const void*>(31)),
                            frame(reinterpret_cast<const void*>(&some_function))};
    for (const frame& f : frames) {
        SCOPED_TRACE(f.address());
        EXPECT_EQ(f.name(), "");
        EXPECT_EQ(f.source_file(), "");
        EXPECT_EQ(f.source_line(), 0u);
    }
}

// A fresh directory under the build tree, removed with everything in it: the programs built
// from this file run in parallel, and each test gets a directory of its own.
class scoped_directory {
  public:
    scoped_directory() {
#if defined(_WIN32)
        // No mkdtemp there: the process id keeps the name apart from the other programs'.
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("veltra_dump_" + std::to_string(::_getpid()));
        std::error_code error;
        if (std::filesystem::create_directory(path, error))
            path_ = path;
#else
        std::string pattern = VELTRA_TEST_BUILD_DIRECTORY "/dump_XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
#endif
    }
    ~scoped_directory() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    scoped_directory(const scoped_directory&) = delete;
    scoped_directory& operator=(const scoped_directory&) = delete;

    const std::filesystem::path& path() const {
        return path_;
    }

  private:
    std::filesystem::path path_;
};

TEST(StacktraceInterface, DumpWritesNothingAndReturnsZero) {
    const void* addresses[] = {reinterpret_cast<const void*>(&some_function), nullptr};
    const scoped_directory directory;
    ASSERT_FALSE(directory.path().empty()) << "no directory could be made";
    const std::filesystem::path file = directory.path() / "never_written";
    EXPECT_EQ(detail::dump(file.string().c_str(), addresses, 2), 0u);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    EXPECT_EQ(detail::dump(static_cast<const char*>(nullptr), nullptr, 0), 0u);
    EXPECT_EQ(detail::dump(static_cast<void*>(stdout), addresses, 2), 0u);
    EXPECT_EQ(detail::dump(static_cast<void*>(nullptr), nullptr, 5), 0u);
}

TEST(StacktraceInterface, CollectOfNoFramesWritesNothing) {
    const void* const untouched = reinterpret_cast<const void*>(0x5A5A);
    const void* out[2] = {untouched, untouched};
    EXPECT_EQ(detail::this_thread_frames::collect(out, 0, 0), 0u);
    EXPECT_EQ(out[0], untouched);
    EXPECT_EQ(out[1], untouched);
}

TEST(StacktraceInterface, NoFramesMakeTheEmptyText) {
    EXPECT_EQ(detail::to_string(nullptr, 0), "");
}

}  // namespace
}  // namespace veltra::stacktrace
