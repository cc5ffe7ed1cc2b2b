// The test support over Linux: posix_spawn, the layer's registry folder, /proc and ptrace.
#include "support/support.hpp"

#include <dirent.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/platform.hpp"

namespace veltra::test {
namespace {

// Reads up to end of file, or an error, which ends the loop the same way with the text so far. It
// closes the descriptor, so the caller must not use it again. End of file comes only when no write
// end of the pipe is open in any process.
std::string read_all(int descriptor) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    close(descriptor);
    return text;
}

}  // namespace

program_result run_program(const std::string& path, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment) {
    // These strings own the text that envp points into. The caller's variables go after the
    // inherited ones, and a name in both lists appears twice.
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        if (text.rfind("VELTRA_TEST_CATCH_SYSTEM_ERRORS=", 0) != 0 &&
            text.rfind("VELTRA_PRG_MON_CONFIRM=", 0) != 0)
            variables.push_back(text);
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    // Pointers into `variables`, which must not change until posix_spawn has returned: one more
    // string could move all the others.
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // The null pointer is how posix_spawn finds the end of the list.
    argv.push_back(nullptr);

    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child, in the order they are added: the write ends become its
    // standard output and error, then it drops the read ends.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t child = 0;
    const int error =
        posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // This must come before reading: while this process holds a write end itself, read_all never
    // sees the end of the file.
    close(out[1]);
    close(err[1]);
    if (error != 0)
        throw std::runtime_error("cannot start " + path);
    program_result result;
    // The programs write little: reading one pipe to its end cannot block the other.
    result.out = read_all(out[0]);
    result.err = read_all(err[0]);
    int status = 0;
    // Collects the child, so that no zombie is left. An exit with 3 gives exited, 3 and signal 0;
    // death by signal 11 gives not exited, -1 and signal 11.
    waitpid(child, &status, 0);
    result.exited = WIFEXITED(status);
    result.exit_code = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

scoped_directory::scoped_directory(const std::string& parent) {
    std::filesystem::create_directories(parent);
    std::string pattern = parent + "/veltra-XXXXXX";
    // mkdtemp writes the name it chose over the six X's, so `pattern` holds the real path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

scoped_directory::~scoped_directory() {
    // With an error code, remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// root_ is made first, since the link and the variable both lie on its path. The variable counts
// for the whole process and the destructor removes it without restoring an earlier value, so only
// one registry should live at a time.
scoped_registry::scoped_registry() : root_("/tmp") {
    std::filesystem::create_symlink(VELTRA_FAKE_DEBUGGER, fake_debugger());
    setenv("VELTRA_PLATFORM_REGISTRY", root_.path().c_str(), 1);
}

scoped_registry::~scoped_registry() {
    // Runs before root_ is destroyed, so the variable does not outlive the directory it names.
    unsetenv("VELTRA_PLATFORM_REGISTRY");
}

void scoped_registry::set_debugger_key_value(const std::string& name,
                                             const std::string& text) const {
    std::ofstream(debugger_key() + "/" + name) << text;
}

void scoped_registry::remove_debugger() const {
    std::filesystem::remove(debugger_key() + "/Debugger");
}

// A key is a directory below root_, and a value is a file in it.
std::string scoped_registry::debugger_key() const {
    return root_.path() +
           "/HKEY_LOCAL_MACHINE/Software/Microsoft/Windows NT/CurrentVersion/AeDebug";
}

void scoped_registry::set_debugger(const std::string& command) const {
    std::filesystem::create_directories(debugger_key());
    std::ofstream(debugger_key() + "/Debugger") << command << '\n';
}

std::string scoped_registry::fake_debugger() const {
    return root_.path() + "/debugger";
}

std::string scoped_registry::fake_debugger_command(const std::string& mode) const {
    return "\"" + fake_debugger() + "\" " + mode + " %ld %ld";
}

int open_descriptor_count() {
    int count = 0;
    DIR* directory = opendir("/proc/self/fd");
    while (dirent* entry = readdir(directory))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(directory);
    // With descriptors 0, 1 and 2 open, opendir adds a fourth entry, and 4 - 1 gives 3.
    return count - 1;  // the directory's own descriptor
}

bool tracer_attached() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("TracerPid:", 0) == 0)
            return std::strtol(line.c_str() + std::strlen("TracerPid:"), nullptr, 10) != 0;
    return false;
}

std::optional<bool> traced(bool (*check)()) {
    const pid_t child = fork();
    if (child == 0) {
        // The child waits at most 1000 times 5 ms, about 5 seconds, for the parent to attach, then
        // runs the check in any case.
        for (int i = 0; i < 1000 && !platform::is_debugger_present(); ++i)
            usleep(5000);
        // _exit skips the exit handlers and buffered output that fork copied from the parent.
        _exit(check() ? 0 : 1);
    }
    if (ptrace(PTRACE_SEIZE, child, nullptr, nullptr) != 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return std::nullopt;
    }
    int status = 0;
    // waitpid reports stops as well as the end, and a stop not continued would leave both
    // processes waiting. A stop by signal 10 has status 0x0a7f: nothing above bit 15, so 10 is
    // passed on.
    while (waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
        // Signals go on to the child; the stops of the tracing itself carry no signal.
        const int signal = (status >> 16) != 0 ? 0 : WSTOPSIG(status);
        ptrace(PTRACE_CONT, child, nullptr, signal);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void disable_core_dumps() {
    // The hard limit drops to 0 too, which an unprivileged process cannot raise again.
    const rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

}  // namespace veltra::test
