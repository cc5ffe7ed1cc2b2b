// The performance counter: the test seam in front of the system's own.
#include "platform/time.hpp"
#include "platform/detail/native.hpp"
#include "platform/detail/test_seam.hpp"

namespace veltra::platform {

bool query_performance_counter(std::int64_t* count) noexcept {
    if (detail::injected_with_last_error(operation::query_performance_counter))
        return false;
    return detail::native::performance_counter(count);
}

}  // namespace veltra::platform
