// Events and processes: a handle is a file descriptor. An event is an eventfd (signalled while
// its count is not zero; another process signals it by writing an 8-byte count to the
// descriptor it inherited under the same number), a process is a pidfd (signalled when the
// process has ended; Linux 5.3 or later), and waiting is a poll of the descriptors. Only
// manual-reset events without a name, and waits for any one handle, are supported
// (error_not_supported otherwise). Processes are started with posix_spawnp, which does not
// allocate, with no application name, null attributes, inherit_handles true, creation flags 0,
// the caller's environment and current directory (error_not_supported otherwise): the first
// word names the program, found through PATH when it holds no '/' (which the C library reads
// with getenv, so that such a start is not signal-safe); the words are separated by blanks and
// tabs, double quotes group blanks into a word and are removed, and there are no other escapes;
// at most 4095 characters and 63 words. The process inherits every descriptor that is not
// close-on-exec. Every operation here is signal-safe but that search through PATH.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
// Some glibc releases ship this header without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/detail/errors.hpp"
#include "platform/detail/injected_results.hpp"
#include "platform/detail/test_seam.hpp"
#include "platform/errors.hpp"
#include "platform/process.hpp"

namespace veltra::platform {
namespace {

constexpr std::size_t command_line_limit = 4096;
constexpr int word_limit = 63;
constexpr std::uint32_t wait_handle_limit = 64;

int descriptor_of(handle object) noexcept {
    const auto value = reinterpret_cast<std::intptr_t>(object);
    return value > 0 && value <= INT_MAX ? static_cast<int>(value) : -1;
}

handle handle_of(int descriptor) noexcept {
    return reinterpret_cast<handle>(static_cast<std::intptr_t>(descriptor));
}

// A handle is never 0: a descriptor 0 (standard input was closed) moves up.
int never_zero(int descriptor, bool inheritable) noexcept {
    if (descriptor != 0)
        return descriptor;
    const int moved = fcntl(descriptor, inheritable ? F_DUPFD : F_DUPFD_CLOEXEC, 1);
    close(descriptor);
    return moved;
}

enum class object_kind { none, event, process };

object_kind kind_of(int descriptor) noexcept {
    if (descriptor < 0)
        return object_kind::none;
    char path[32] = "/proc/self/fd/";
    char digits[16];
    int count = 0;
    for (int value = descriptor; value != 0 || count == 0; value /= 10)
        digits[count++] = static_cast<char>('0' + value % 10);
    std::size_t length = std::strlen(path);
    while (count != 0)
        path[length++] = digits[--count];
    path[length] = '\0';
    char target[64];
    const ssize_t size = readlink(path, target, sizeof target - 1);
    if (size <= 0)
        return object_kind::none;
    target[size] = '\0';
    if (std::strcmp(target, "anon_inode:[eventfd]") == 0)
        return object_kind::event;
    if (std::strcmp(target, "anon_inode:[pidfd]") == 0 || std::strncmp(target, "pidfd:", 6) == 0)
        return object_kind::process;
    return object_kind::none;
}

// Splits a command line into words in `words` (at most as long as the line plus one) and
// `argv` (null-terminated); false when it is too long, has too many words or none.
bool split_command_line(const char* line, char (&words)[command_line_limit],
                        char* (&argv)[word_limit + 1]) noexcept {
    if (strnlen(line, command_line_limit) == command_line_limit)
        return false;
    char* out = words;
    int count = 0;
    const char* in = line;
    for (;;) {
        while (*in == ' ' || *in == '\t')
            ++in;
        if (*in == '\0')
            break;
        if (count == word_limit)
            return false;
        argv[count++] = out;
        for (bool quoted = false; *in != '\0' && (quoted || (*in != ' ' && *in != '\t')); ++in) {
            if (*in == '"')
                quoted = !quoted;
            else
                *out++ = *in;
        }
        *out++ = '\0';
    }
    argv[count] = nullptr;
    return count != 0;
}

long milliseconds_since(const timespec& start) noexcept {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

}  // namespace

handle create_event(const security_attributes* attributes, bool manual_reset, bool initial_state,
                    const char* name) noexcept {
    if (detail::injected_with_last_error(operation::create_event))
        return nullptr;
    if (!manual_reset || name != nullptr) {
        set_last_error(error_not_supported);
        return nullptr;
    }
    const bool inheritable = attributes != nullptr && attributes->inherit_handle;
    const int descriptor =
        never_zero(eventfd(initial_state ? 1 : 0, inheritable ? 0 : EFD_CLOEXEC), inheritable);
    if (descriptor < 0) {
        set_last_error(detail::error_from_errno(errno));
        return nullptr;
    }
    return handle_of(descriptor);
}

bool close_handle(handle object) noexcept {
    const int descriptor = descriptor_of(object);
    const object_kind kind = kind_of(descriptor);
    if (kind == object_kind::none) {
        set_last_error(error_invalid_handle);
        return false;
    }
    if (kind == object_kind::process) {
        siginfo_t ended;
        waitid(P_PIDFD, static_cast<id_t>(descriptor), &ended, WEXITED | WNOHANG);
    }
    close(descriptor);
    return true;
}

std::uint32_t get_current_process_id() noexcept {
    return static_cast<std::uint32_t>(getpid());
}

bool create_process(const char* application_name, char* command_line,
                    const security_attributes* process_attributes,
                    const security_attributes* thread_attributes, bool inherit_handles,
                    std::uint32_t creation_flags, void* environment, const char* current_directory,
                    const startup_info* /*startup*/, process_information* information) noexcept {
    if (detail::injected_with_last_error(operation::create_process))
        return false;
    if (application_name != nullptr || process_attributes != nullptr ||
        thread_attributes != nullptr || !inherit_handles || creation_flags != 0 ||
        environment != nullptr || current_directory != nullptr) {
        set_last_error(error_not_supported);
        return false;
    }
    char words[command_line_limit];
    char* argv[word_limit + 1];
    if (command_line == nullptr || information == nullptr ||
        !split_command_line(command_line, words, argv)) {
        set_last_error(error_invalid_parameter);
        return false;
    }
    // The program starts with no signal blocked and every disposition at its default, whatever
    // the caller (perhaps a signal handler) has.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t process_id = 0;
    const int error = posix_spawnp(&process_id, argv[0], nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        set_last_error(detail::error_from_errno(error));
        return false;
    }
    // The process runs on unwatched if no handle can be made for it.
    const int descriptor = never_zero(pidfd_open(process_id, 0), false);
    if (descriptor < 0) {
        set_last_error(detail::error_from_errno(errno));
        return false;
    }
    information->process = handle_of(descriptor);
    information->process_id = static_cast<std::uint32_t>(process_id);
    return true;
}

std::uint32_t wait_for_multiple_objects(std::uint32_t count, const handle* handles, bool wait_all,
                                        std::uint32_t milliseconds) noexcept {
    std::uint32_t injected_result = 0;
    if (detail::injected_wait(injected_result))
        return injected_result;
    if (count == 0 || count > wait_handle_limit || handles == nullptr) {
        set_last_error(error_invalid_parameter);
        return wait_failed;
    }
    if (wait_all) {
        set_last_error(error_not_supported);
        return wait_failed;
    }
    pollfd waited[wait_handle_limit];
    for (std::uint32_t i = 0; i < count; ++i) {
        waited[i].fd = descriptor_of(handles[i]);
        waited[i].events = POLLIN;
        waited[i].revents = 0;
        if (kind_of(waited[i].fd) == object_kind::none) {
            set_last_error(error_invalid_handle);
            return wait_failed;
        }
    }
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int timeout = -1;
        if (milliseconds != infinite) {
            const long left = static_cast<long>(milliseconds) - milliseconds_since(start);
            timeout = left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
        }
        const int ready = poll(waited, count, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            set_last_error(detail::error_from_errno(errno));
            return wait_failed;
        }
        if (ready == 0)
            return wait_timeout;
        for (std::uint32_t i = 0; i < count; ++i)
            if (waited[i].revents != 0)
                return wait_object_0 + i;
    }
}

}  // namespace veltra::platform
