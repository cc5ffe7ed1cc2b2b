// Calendar time and the performance counter: the system's own.
#include <windows.h>

#include "platform/detail/native.hpp"
#include "platform/detail/test_seam.hpp"
#include "platform/time.hpp"

namespace veltra::platform {

// Copied half by half, low part first, so file_time need not share FILETIME's layout.
void get_system_time_as_file_time(file_time* time) noexcept {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    *time = {now.dwLowDateTime, now.dwHighDateTime};
}

// Both failure paths store 0, so a caller that ignores the result must still not divide by the
// frequency.
bool query_performance_frequency(std::int64_t* frequency) noexcept {
    if (detail::injected_with_last_error(operation::query_performance_frequency)) {
        *frequency = 0;
        return false;
    }
    LARGE_INTEGER value;
    if (!::QueryPerformanceFrequency(&value)) {
        *frequency = 0;
        return false;
    }
    *frequency = value.QuadPart;
    return true;
}

// Leaves count untouched on failure. Ticks become seconds through the frequency: 30,000,000 ticks
// at 10,000,000 per second are 3 seconds.
bool detail::native::performance_counter(std::int64_t* count) noexcept {
    LARGE_INTEGER value;
    if (!::QueryPerformanceCounter(&value))
        return false;
    *count = value.QuadPart;
    return true;
}

}  // namespace veltra::platform
