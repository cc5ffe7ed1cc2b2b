// Stack traces of the calling thread. The same program links either backend: the basic one
// describes each frame by its address and module file, the no-op one captures nothing and
// answers with empty texts.
#include <cstdio>
#include <string>

#include "veltra/stacktrace/frame.hpp"

using namespace veltra::stacktrace;

namespace {
int failures = 0;
void check(bool passed, const char* what) {
    if (!passed) {
        std::printf("check failed: %s\n", what);
        ++failures;
    }
}
}  // namespace

int main() {
    const void* addresses[32];
    // Skip 0: the first frame is inside collect, in the backend's own library.
    const unsigned int count = detail::this_thread_frames::collect(addresses, 32, 0);
    frame frames[32];
    for (unsigned int i = 0; i < count; ++i)
        frames[i] = frame(addresses[i]);
    const std::string text = detail::to_string(frames, count);

    if (count == 0) {
        // The no-op backend: nothing captured, nothing to say.
        check(text.empty() && to_string(frame(addresses)).empty(), "the no-op backend is silent");
        std::printf("no frames (the no-op backend)\n");
    } else {
        // One line per frame: " 0# 0x...", then " in " and the module's file when known.
        check(text.compare(0, 6, " 0# 0x") == 0, "frames are numbered from 0");
        check(text.find(" in ") != std::string::npos, "frames name their module's file");
        check(frames[0].name().empty() && frames[0].source_line() == 0, "no symbol information");
        std::printf("%s", text.c_str());
    }
    // Writing frames to a file is not offered by either backend.
    check(detail::dump("trace.txt", addresses, count) == 0, "dump writes nothing");
    return failures == 0 ? 0 : 1;
}
