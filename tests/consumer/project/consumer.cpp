// Uses one thing of each installed library and checks the result.
#include <cstdio>
#include <cstring>
#include <string>

#include "veltra/atomic/lockpool.hpp"
#include "veltra/chrono/system_clocks.hpp"
#include "veltra/container/heapcore.hpp"
#include "veltra/container/pmr/monotonic_buffer_resource.hpp"
#include "veltra/gregorian/greg_month.hpp"
#include "veltra/prg_exec_monitor/execution_monitor.hpp"
#include "veltra/random/random_device.hpp"
#include "veltra/stacktrace/frame.hpp"
#include "veltra/system/error_code.hpp"
#include "veltra/timer/cpu_timer.hpp"

namespace {

// Calls into the installed libraries one after another and folds the outcomes into one flag, which
// becomes the exit status. The helper prints the name of a part that failed and hands the
// condition back, so main can combine it with &= and still run the later checks after a failure.
// The random device and the collection of stack frames are only called; their results are not
// examined.
bool check(bool condition, const char* what) {
    if (!condition)
        std::printf("consumer: %s failed\n", what);
    return condition;
}

}  // namespace

int main() {
    bool ok = true;
    const veltra::system::error_code code(2, veltra::system::system_category());
#if defined(_WIN32)
    // The system's own text, which Wine words differently: a sentence without its full stop.
    const std::string text = code.message_text();
    ok &= check(!text.empty() && text.back() != '.' && text.back() != '\n', "system");
#else
    // An exact comparison: on these systems too, code 2 has to give the Windows wording.
    ok &= check(code.message_text() == "The system cannot find the file specified", "system");
#endif
    ok &= check(veltra::chrono::steady_clock::now().time_since_epoch().count() > 0, "chrono");
    veltra::timer::cpu_timer timer;
    ok &= check(timer.elapsed().wall_ns >= 0, "timer");
    void* block = veltra::container::heapcore_malloc(100);
    ok &= check(block != nullptr, "container heap");
    veltra::container::heapcore_free(block);
    veltra::container::pmr::monotonic_buffer_resource arena;
    ok &= check(arena.allocate(64, 8) != nullptr, "container pmr");
    veltra::execution_monitor monitor;
    ok &= check(monitor.execute([] { return 7; }) == 7, "prg_exec_monitor");
    ok &= check(std::strcmp(veltra::gregorian::greg_month(3).as_short_string(), "Mar") == 0,
                "date_time");
    veltra::random::random_device device;
    device();
    const void* frames[4];
    veltra::stacktrace::detail::this_thread_frames::collect(frames, 4, 0);
    int counter = 0;
    {
        // The inner block ends the guard's life right after the increment, so the lock for the
        // counter's address is released before the count is checked.
        veltra::atomics::detail::lockpool::scoped_lock guard(&counter);
        ++counter;
    }
    ok &= check(counter == 1, "atomic");
    if (ok)
        std::puts("consumer: ok");
    return ok ? 0 : 1;
}
