// What the tests of several libraries share: running a program as a child process, a registry
// of their own, counting open descriptors.
#ifndef VELTRA_TESTS_SUPPORT_SUPPORT_HPP
#define VELTRA_TESTS_SUPPORT_SUPPORT_HPP

#include <optional>
#include <string>
#include <vector>

namespace veltra::test {

struct program_result {
    bool exited = false;  // else killed by `signal` (on Windows a process always exits)
    int exit_code = -1;   // on Windows an unhandled exception's code when that ended it
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs the program at `path` (see system_path) with `arguments` and waits for it. Its environment
// is this process's without the runner's two variables, plus `environment` ("NAME=value" each).
program_result run_program(const std::string& path, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment = {});

// A fresh directory of the test's own under `parent` (made if missing), removed with everything
// in it when the object goes, however the test ends.
class scoped_directory {
  public:
    explicit scoped_directory(const std::string& parent = VELTRA_TEST_SCRATCH);
    ~scoped_directory();
    scoped_directory(const scoped_directory&) = delete;
    scoped_directory& operator=(const scoped_directory&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A registry of the test's own for HKEY_LOCAL_MACHINE, in force while the object lives. On Linux
// the platform layer's registry in a fresh directory (through VELTRA_PLATFORM_REGISTRY), in the
// system's short temporary folder, since the debugger's command that it stores has to fit in 200
// bytes wherever the build tree is. On Windows a fresh volatile key below HKEY_CURRENT_USER that
// stands for HKEY_LOCAL_MACHINE in this process (RegOverridePredefKey), so that neither the
// machine's AeDebug value nor the tests running beside this one are touched.
class scoped_registry {
  public:
    scoped_registry();
    ~scoped_registry();
    scoped_registry(const scoped_registry&) = delete;
    scoped_registry& operator=(const scoped_registry&) = delete;

    // Creates the debugger's key and stores `command` as its "Debugger" value.
    void set_debugger(const std::string& command) const;
    // Stores `text` as the value `name` of the debugger's key, which must exist.
    void set_debugger_key_value(const std::string& name, const std::string& text) const;
    // Removes the "Debugger" value, keeping the key.
    void remove_debugger() const;
    // A short path of the stand-in debugger: a link inside the registry's directory.
    std::string fake_debugger() const;
    // The command template that starts the stand-in debugger in `mode` ("signal": it signals
    // the event; "silent": it ends without doing so).
    std::string fake_debugger_command(const std::string& mode) const;

  private:
#if defined(_WIN32)
    void* key_ = nullptr;  // the key standing for HKEY_LOCAL_MACHINE
    std::string name_;     // its path below HKEY_CURRENT_USER
#else
    std::string debugger_key() const;
    scoped_directory root_;
#endif
};

#if defined(_WIN32)
// The stand-in debugger's program, beside every test program.
std::string fake_debugger_program();
// A path of the build tree as the build names it (a Linux path, under Wine) in the system's
// form: Wine shows the Linux root as drive Z:. Other paths are returned as they are.
std::string system_path(const std::string& path);
#endif

// The descriptors (on Windows: handles) this process has open. Wine counts no handles (0,
// always): there the checks of handles left open see nothing.
int open_descriptor_count();

// Whether a tracer (a debugger, strace) is attached to this process, as the system says.
bool tracer_attached();

#if !defined(_WIN32)
// Runs `check` in a child process that this one traces, as a debugger would: true when it
// returned true, nothing when this process may not trace.
std::optional<bool> traced(bool (*check)());

// For a child process that is meant to die of a signal.
void disable_core_dumps();
#endif

}  // namespace veltra::test

#endif  // VELTRA_TESTS_SUPPORT_SUPPORT_HPP
