// The registry, read-only, kept in the file system: the hive HKEY_LOCAL_MACHINE is the directory
// "$VELTRA_PLATFORM_REGISTRY/HKEY_LOCAL_MACHINE" (default root "/etc/veltra/registry"), a key
// is a directory below it (backslashes in key paths separate directories), and a value is a
// regular file in its key's directory, named by the value name, holding the value's text
// (type reg_sz; one trailing newline is not part of the value). Key and value names "." and ".."
// and value names containing '/' name nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/detail/errors.hpp"
#include "platform/detail/injected_results.hpp"
#include "platform/errors.hpp"
#include "platform/registry.hpp"

namespace veltra::platform {
namespace {

// A key handle here is an open directory descriptor. Opening a key builds a path, absolute or
// relative to a parent key's descriptor, and opens it; queries then open value files relative to
// that descriptor, and closing the key closes it. Results are returned as error codes, 0 for
// success, and an injected error is returned before any argument is looked at. Nothing is cached
// between calls, so each query reads the file as it is at that moment.
constexpr char registry_root_variable[] = "VELTRA_PLATFORM_REGISTRY";
constexpr char default_registry_root[] = "/etc/veltra/registry";
constexpr char local_machine_directory[] = "/HKEY_LOCAL_MACHINE";
constexpr std::size_t path_limit = 4096;

// Appends `text` to the path being built; false when it does not fit.
bool append(char (&path)[path_limit], std::size_t& length, const char* text,
            std::size_t count) noexcept {
    // Equality is refused too, since the terminator needs a byte: at length 4090, 5 characters fit
    // and the terminator lands at index 4095, while 6 do not. As length stays below path_limit,
    // the subtraction cannot wrap.
    if (count >= path_limit - length)
        return false;
    std::memcpy(path + length, text, count);
    length += count;
    path[length] = '\0';
    return true;
}

// Appends the key path `sub_key` (names separated by backslashes; empty names are skipped) as
// directories; false when it does not fit or holds a name "." or "..".
bool append_key_path(char (&path)[path_limit], std::size_t& length, const char* sub_key) noexcept {
    // Leading, doubled and trailing backslashes give empty names, so "\Software\\App" appends
    // "Software/App".
    const char* name = sub_key;
    while (*name != '\0') {
        const char* end = std::strchr(name, '\\');
        const std::size_t count = end != nullptr ? end - name : std::strlen(name);
        const bool dots =
            (count == 1 && name[0] == '.') || (count == 2 && name[0] == '.' && name[1] == '.');
        if (dots)
            return false;
        // With nothing in path yet, no slash is written: a leading one would make the path
        // absolute, and openat would then ignore the parent key's descriptor.
        if (count != 0 && (length != 0 && !append(path, length, "/", 1)))
            return false;
        if (count != 0 && !append(path, length, name, count))
            return false;
        name += count;
        if (*name == '\\')
            ++name;
    }
    return true;
}

// The range is checked before the cast, so a large handle cannot be narrowed into the number of
// some open descriptor. fstat then fails for a closed one.
bool is_opened_key(hkey key) noexcept {
    struct stat status;
    return key <= static_cast<hkey>(__INT_MAX__) && fstat(static_cast<int>(key), &status) == 0 &&
           S_ISDIR(status.st_mode);
}

std::int32_t registry_error(int error_number) noexcept {
    return static_cast<std::int32_t>(detail::error_from_errno(error_number));
}

}  // namespace

// On success the caller owns the new handle and releases it with reg_close_key; on failure *result
// is left untouched.
std::int32_t reg_open_key(hkey key, const char* sub_key, hkey* result) noexcept {
    std::int32_t injected_error = 0;
    if (detail::injected_registry_error(operation::reg_open_key, injected_error))
        return injected_error;
    if (result == nullptr)
        return static_cast<std::int32_t>(error_invalid_parameter);
    char path[path_limit] = "";
    std::size_t length = 0;
    int directory = AT_FDCWD;
    if (key == hkey_local_machine) {
        const char* root = std::getenv(registry_root_variable);
        if (root == nullptr || *root == '\0')
            root = default_registry_root;
        if (!append(path, length, root, std::strlen(root)) ||
            !append(path, length, local_machine_directory, sizeof local_machine_directory - 1))
            return static_cast<std::int32_t>(error_file_not_found);
    } else if (is_opened_key(key)) {
        directory = static_cast<int>(key);
    } else {
        return static_cast<std::int32_t>(error_invalid_handle);
    }
    if (sub_key != nullptr && !append_key_path(path, length, sub_key))
        return static_cast<std::int32_t>(error_file_not_found);
    // A null or empty sub_key on an opened key leaves the path empty, which openat rejects. "."
    // opens the same directory again, giving a second handle that is closed separately.
    if (length == 0)
        append(path, length, ".", 1);
    // O_DIRECTORY makes a value's file fail to open as a key.
    const int opened = openat(directory, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0)
        return registry_error(errno);
    *result = static_cast<hkey>(opened);
    return 0;
}

// With data null this is a size query: *data_length receives the bytes needed, terminator
// included.
std::int32_t reg_query_value(hkey key, const char* value_name, std::uint32_t* reserved,
                             std::uint32_t* type, unsigned char* data,
                             std::uint32_t* data_length) noexcept {
    std::int32_t injected_error = 0;
    if (detail::injected_registry_error(operation::reg_query_value, injected_error))
        return injected_error;
    if (reserved != nullptr || (data != nullptr && data_length == nullptr))
        return static_cast<std::int32_t>(error_invalid_parameter);
    if (!is_opened_key(key))
        return static_cast<std::int32_t>(error_invalid_handle);
    if (value_name == nullptr || *value_name == '\0' || std::strchr(value_name, '/') != nullptr ||
        std::strcmp(value_name, ".") == 0 || std::strcmp(value_name, "..") == 0)
        return static_cast<std::int32_t>(error_file_not_found);
    const int value = openat(static_cast<int>(key), value_name, O_RDONLY | O_CLOEXEC);
    if (value < 0)
        return registry_error(errno);
    struct stat status;
    std::int32_t result = 0;
    std::uint32_t needed = 0;
    // The size must stay below UINT32_MAX so that adding the terminator still fits 32 bits.
    if (fstat(value, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) >= UINT32_MAX) {
        result = static_cast<std::int32_t>(error_file_not_found);
    } else {
        std::uint32_t text_length = static_cast<std::uint32_t>(status.st_size);
        char last = '\0';
        // A file of "abc" and a newline has size 4: text_length drops to 3 and needed is 4, the
        // same as without the newline.
        if (text_length != 0 && pread(value, &last, 1, text_length - 1) == 1 && last == '\n')
            --text_length;
        needed = text_length + 1;
        if (data != nullptr && *data_length < needed) {
            result = static_cast<std::int32_t>(error_more_data);
        } else if (data != nullptr) {
            std::uint32_t done = 0;
            while (done < text_length) {
                // One call may return fewer bytes than asked, so reading resumes at offset done.
                const ssize_t count = pread(value, data + done, text_length - done, done);
                if (count < 0 && errno == EINTR)
                    continue;
                if (count <= 0)
                    break;
                done += static_cast<std::uint32_t>(count);
            }
            // If the file shrank after fstat, done is below text_length; the terminator and the
            // reported length follow the bytes actually read.
            data[done] = '\0';
            needed = done + 1;
        }
    }
    close(value);
    if (result == 0 && type != nullptr)
        *type = reg_sz;
    // The length is also stored for error_more_data, so the caller can retry with a large enough
    // buffer. Other errors leave it unchanged.
    if (data_length != nullptr &&
        (result == 0 || result == static_cast<std::int32_t>(error_more_data)))
        *data_length = needed;
    return result;
}

std::int32_t reg_close_key(hkey key) noexcept {
    std::int32_t injected_error = 0;
    if (detail::injected_registry_error(operation::reg_close_key, injected_error))
        return injected_error;
    if (!is_opened_key(key))
        return static_cast<std::int32_t>(error_invalid_handle);
    // The handle is dead from here on: the kernel may reuse its number for the next descriptor
    // opened.
    close(static_cast<int>(key));
    return 0;
}

}  // namespace veltra::platform
