// Operating-system error numbers (the Windows numbering the platform layer reports) mapped to
// generic conditions. A generic condition's number is this C run-time's errno value for its
// name, so generic_category() describes it with the run-time's own text.
#include <algorithm>
#include <cerrno>
#include <iterator>

#include "system/detail/condition_map.hpp"

namespace veltra::system::detail {
namespace {

struct mapping {
    int system_number;
    int generic_number;
};

// Sorted by operating-system number; each number stands in one row.
constexpr mapping table[] = {
    {0, 0},                    // ERROR_SUCCESS
    {1, ENOSYS},               // ERROR_INVALID_FUNCTION
    {2, ENOENT},               // ERROR_FILE_NOT_FOUND
    {3, ENOENT},               // ERROR_PATH_NOT_FOUND
    {4, EMFILE},               // ERROR_TOO_MANY_OPEN_FILES
    {5, EACCES},               // ERROR_ACCESS_DENIED
    {6, EINVAL},               // ERROR_INVALID_HANDLE
    {8, ENOMEM},               // ERROR_NOT_ENOUGH_MEMORY
    {12, EACCES},              // ERROR_INVALID_ACCESS
    {14, ENOMEM},              // ERROR_OUTOFMEMORY
    {15, ENODEV},              // ERROR_INVALID_DRIVE
    {16, EACCES},              // ERROR_CURRENT_DIRECTORY
    {17, EXDEV},               // ERROR_NOT_SAME_DEVICE
    {19, EACCES},              // ERROR_WRITE_PROTECT
    {20, ENODEV},              // ERROR_BAD_UNIT
    {21, EAGAIN},              // ERROR_NOT_READY
    {25, EIO},                 // ERROR_SEEK
    {29, EIO},                 // ERROR_WRITE_FAULT
    {30, EIO},                 // ERROR_READ_FAULT
    {32, EACCES},              // ERROR_SHARING_VIOLATION
    {33, ENOLCK},              // ERROR_LOCK_VIOLATION
    {39, ENOSPC},              // ERROR_HANDLE_DISK_FULL
    {55, ENODEV},              // ERROR_DEV_NOT_EXIST
    {80, EEXIST},              // ERROR_FILE_EXISTS
    {82, EACCES},              // ERROR_CANNOT_MAKE
    {110, EIO},                // ERROR_OPEN_FAILED
    {111, ENAMETOOLONG},       // ERROR_BUFFER_OVERFLOW
    {112, ENOSPC},             // ERROR_DISK_FULL
    {123, EINVAL},             // ERROR_INVALID_NAME
    {131, EINVAL},             // ERROR_NEGATIVE_SEEK
    {142, EBUSY},              // ERROR_BUSY_DRIVE
    {145, ENOTEMPTY},          // ERROR_DIR_NOT_EMPTY
    {170, EBUSY},              // ERROR_BUSY
    {183, EEXIST},             // ERROR_ALREADY_EXISTS
    {212, ENOLCK},             // ERROR_LOCKED
    {267, EINVAL},             // ERROR_DIRECTORY
    {995, ECANCELED},          // ERROR_OPERATION_ABORTED
    {998, EACCES},             // ERROR_NOACCESS
    {1011, EIO},               // ERROR_CANTOPEN
    {1012, EIO},               // ERROR_CANTREAD
    {1013, EIO},               // ERROR_CANTWRITE
    {1237, EAGAIN},            // ERROR_RETRY
    {2401, EBUSY},             // ERROR_OPEN_FILES
    {2404, EBUSY},             // ERROR_DEVICE_IN_USE
    {10004, EINTR},            // WSAEINTR
    {10009, EBADF},            // WSAEBADF
    {10013, EACCES},           // WSAEACCES
    {10014, EFAULT},           // WSAEFAULT
    {10022, EINVAL},           // WSAEINVAL
    {10024, EMFILE},           // WSAEMFILE
    {10035, EWOULDBLOCK},      // WSAEWOULDBLOCK
    {10036, EINPROGRESS},      // WSAEINPROGRESS
    {10037, EALREADY},         // WSAEALREADY
    {10038, ENOTSOCK},         // WSAENOTSOCK
    {10039, EDESTADDRREQ},     // WSAEDESTADDRREQ
    {10040, EMSGSIZE},         // WSAEMSGSIZE
    {10041, EPROTOTYPE},       // WSAEPROTOTYPE
    {10042, ENOPROTOOPT},      // WSAENOPROTOOPT
    {10043, EPROTONOSUPPORT},  // WSAEPROTONOSUPPORT
    {10045, EOPNOTSUPP},       // WSAEOPNOTSUPP
    {10047, EAFNOSUPPORT},     // WSAEAFNOSUPPORT
    {10048, EADDRINUSE},       // WSAEADDRINUSE
    {10049, EADDRNOTAVAIL},    // WSAEADDRNOTAVAIL
    {10050, ENETDOWN},         // WSAENETDOWN
    {10051, ENETUNREACH},      // WSAENETUNREACH
    {10052, ENETRESET},        // WSAENETRESET
    {10053, ECONNABORTED},     // WSAECONNABORTED
    {10054, ECONNRESET},       // WSAECONNRESET
    {10055, ENOBUFS},          // WSAENOBUFS
    {10056, EISCONN},          // WSAEISCONN
    {10057, ENOTCONN},         // WSAENOTCONN
    {10060, ETIMEDOUT},        // WSAETIMEDOUT
    {10061, ECONNREFUSED},     // WSAECONNREFUSED
    {10063, ENAMETOOLONG},     // WSAENAMETOOLONG
    {10065, EHOSTUNREACH},     // WSAEHOSTUNREACH
};

static_assert(std::size(table) == 75);
static_assert(std::is_sorted(std::begin(table), std::end(table),
                             [](const mapping& a, const mapping& b) {
                                 return a.system_number < b.system_number;
                             }));

}  // namespace

int generic_condition_of(int number) noexcept {
    const mapping* row =
        std::lower_bound(std::begin(table), std::end(table), number,
                         [](const mapping& entry, int key) { return entry.system_number < key; });
    return row != std::end(table) && row->system_number == number ? row->generic_number : -1;
}

}  // namespace veltra::system::detail
