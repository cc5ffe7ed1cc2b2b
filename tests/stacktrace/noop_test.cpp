// The no-op backend: no frames, empty texts, whatever the arguments.
#include <gtest/gtest.h>

#include <string>

#include "veltra/stacktrace/frame.hpp"

namespace veltra::stacktrace {
namespace {

// The last case claims far more room than the four elements of out. That is harmless only while
// collect writes nothing, so these cases cannot be reused for a backend that stores frames.
TEST(StacktraceNoop, CollectReturnsZeroAndLeavesTheOutputAlone) {
    const struct {
        unsigned max_frames_count;
        unsigned skip;
    } cases[] = {{1, 0}, {4, 0}, {4, 1}, {4, 1000}, {0xFFFFFFFFu, 0}};
    // A marker that is only compared, never dereferenced. As it is not null, a slot cleared to
    // null would be noticed as well.
    const void* const untouched = reinterpret_cast<const void*>(0x5A5A);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.max_frames_count << " frames, skip " << c.skip);
        const void* out[4] = {untouched, untouched, untouched, untouched};
        EXPECT_EQ(detail::this_thread_frames::collect(out, c.max_frames_count, c.skip), 0u);
        for (const void* address : out)
            EXPECT_EQ(address, untouched);
    }
}

TEST(StacktraceNoop, TextsAreEmptyWhateverTheFrames) {
    const int local = 0;
    // A small made-up address, a default frame and the address of a live object.
    const frame frames[3] = {frame(reinterpret_cast<const void*>(31)), frame(), frame(&local)};
    EXPECT_EQ(detail::to_string(frames, 3), "");
    EXPECT_EQ(detail::to_string(frames, 1), "");
    for (const frame& f : frames)
        EXPECT_EQ(to_string(f), "");
}

}  // namespace
}  // namespace veltra::stacktrace
