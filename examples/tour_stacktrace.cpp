// A stack trace of the tour itself: the frames from here down to the program's start, each with
// its address and the file of the module that holds it (the tour's own real path, the C
// library's path as it was loaded).
#include <iostream>

#include "tour.hpp"
#include "veltra/stacktrace/frame.hpp"

void tour_stacktrace() {
    using namespace veltra::stacktrace;
    std::cout << "\n== stack trace (examples/tour_stacktrace.cpp)\n";
    const void* addresses[16];
    const unsigned count = detail::this_thread_frames::collect(addresses, 16, 0);
    frame frames[16];
    for (unsigned i = 0; i < count; ++i)
        frames[i] = frame(addresses[i]);
    std::cout << "the tour's stack, " << count
              << " frames (number, return address, the module that holds it):\n"
              << detail::to_string(frames, count);
}
