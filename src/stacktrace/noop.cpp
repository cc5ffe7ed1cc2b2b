// The no-op stack-trace backend: the basic backend's functions, answering with no frames and
// empty texts. It touches no operating-system service and never fails.
#include <string>

#include "veltra/stacktrace/frame.hpp"

namespace veltra::stacktrace {
namespace detail {

unsigned int this_thread_frames::collect(const void**, unsigned int, unsigned int) {
    return 0;
}

unsigned int dump(void*, const void* const*, unsigned int) {
    return 0;
}

unsigned int dump(const char*, const void* const*, unsigned int) {
    return 0;
}

std::string to_string(const frame*, unsigned int) {
    return std::string();
}

}  // namespace detail

std::string frame::name() const {
    return std::string();
}

std::string frame::source_file() const {
    return std::string();
}

unsigned int frame::source_line() const {
    return 0;
}

std::string to_string(const frame&) {
    return std::string();
}

}  // namespace veltra::stacktrace
