// Built once against each backend: the same program links either library without change, and
// both keep the contract they share.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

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

TEST(StacktraceInterface, DumpWritesNothingAndReturnsZero) {
    const void* addresses[] = {reinterpret_cast<const void*>(&some_function), nullptr};
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "veltra_stacktrace_dump_never_written";
    std::filesystem::remove(file);
    EXPECT_EQ(detail::dump(file.string().c_str(), addresses, 2), 0u);
    EXPECT_FALSE(std::filesystem::exists(file));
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
