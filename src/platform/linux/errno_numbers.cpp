// The Windows-style number for an errno value, on Linux. A unit of its own, so that the tests
// can compile it in and check every row of the mapping.
#include <cerrno>

#include "platform/detail/errors.hpp"
#include "platform/errors.hpp"

namespace veltra::platform::detail {
namespace {

constexpr std::uint32_t error_too_many_open_files = 4;

}  // namespace

std::uint32_t error_from_errno(int error_number) noexcept {
    switch (error_number) {
        case ENOENT:
        case ENOTDIR:
            return error_file_not_found;
        case EACCES:
        case EPERM:
            return error_access_denied;
        case EBADF:
            return error_invalid_handle;
        case ENOMEM:
        case EAGAIN:
            return error_not_enough_memory;
        case EMFILE:
        case ENFILE:
            return error_too_many_open_files;
        case EINVAL:
            return error_invalid_parameter;
        case ENOSYS:
            return error_not_supported;
        default:
            return error_invalid_function;
    }
}
}  // namespace veltra::platform::detail
