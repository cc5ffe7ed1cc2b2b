// The test support over Windows: CreateProcessA with pipes, a registry key of the test's own
// standing for HKEY_LOCAL_MACHINE, the process's handle count.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "support/support.hpp"

namespace veltra::test {
namespace {

// One argument as the C run-time splits a command line: quoted, with the backslashes before a
// quote doubled.
void append_quoted(std::string& line, const std::string& word) {
    // The quotes are added even where none are needed, so an empty word still arrives as an
    // argument.
    line += '"';
    std::size_t backslashes = 0;
    for (char c : word) {
        // Backslashes are held back until the next character shows whether they stand before a
        // quote; only there do they need doubling.
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1, the last one escaping the quote: a\"b is
        // written as "a\\\"b". Before another character they stay as they are.
        line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, '\\');
    line += '"';
}

// ReadFile fails once the last write handle is closed and the pipe is empty, which is the normal
// end here. The handle is closed too, so the caller must not use it again.
std::string read_all(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count != 0)
        text.append(buffer, count);
    CloseHandle(pipe);
    return text;
}

bool is_runner_variable(const std::string& variable) {
    // The '=' is part of the comparison, so a longer name with the same beginning is still passed
    // on.
    return variable.rfind("VELTRA_TEST_CATCH_SYSTEM_ERRORS=", 0) == 0 ||
           variable.rfind("VELTRA_PRG_MON_CONFIRM=", 0) == 0;
}

std::string unique_name(const char* prefix) {
    // The process id keeps apart test programs running side by side, the counter the calls within
    // one. In process 4120 the second call, with "veltra-", gives veltra-4120-2.
    static std::atomic<unsigned> made{0};
    return prefix + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made);
}

// The header keeps the key as void*, so that it need not include windows.h.
HKEY hkey_of(void* key) {
    return static_cast<HKEY>(key);
}

constexpr char debugger_key_path[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug";

}  // namespace

program_result run_program(const std::string& path, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment) {
    // An environment block is a run of null-terminated strings closed by an empty one: A=1, null,
    // B=2, null, null. The loop below stops at that same empty string.
    std::string block;
    char* strings = GetEnvironmentStringsA();
    for (const char* variable = strings; *variable != '\0'; variable += strlen(variable) + 1)
        if (!is_runner_variable(variable))
            block.append(variable).push_back('\0');
    FreeEnvironmentStringsA(strings);
    for (const std::string& variable : environment)
        block.append(variable).push_back('\0');
    block.push_back('\0');
    std::string line;
    append_quoted(line, system_path(path));
    for (const std::string& argument : arguments) {
        line += ' ';
        append_quoted(line, argument);
    }

    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE out_read, out_write, err_read, err_write;
    if (!CreatePipe(&out_read, &out_write, &inheritable, 0) ||
        !CreatePipe(&err_read, &err_write, &inheritable, 0))
        throw std::runtime_error("CreatePipe");
    // The child needs only the write ends; the read ends stay with this process.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION child = {};
    // Without an application name the program is the first word of the line. Inheritance must be
    // on for the pipes to reach the child, and it passes on every inheritable handle, not just
    // these.
    const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0,
                                        block.data(), nullptr, &startup, &child);
    // Read before the CloseHandle calls, which may change the last error.
    const DWORD error = started ? 0 : GetLastError();
    // read_all would never return while this process still held a write handle.
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (!started) {
        CloseHandle(out_read);
        CloseHandle(err_read);
        throw std::runtime_error("cannot start " + path + ": error " + std::to_string(error));
    }
    CloseHandle(child.hThread);
    program_result result;
    // The programs write little: reading one pipe to its end cannot block the other.
    result.out = read_all(out_read);
    result.err = read_all(err_read);
    // The pipes can end before the process does, and until it has ended GetExitCodeProcess gives
    // STILL_ACTIVE instead of its code.
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    result.exited = true;
    // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
    result.exit_code = static_cast<int>(code);
    return result;
}

scoped_directory::scoped_directory(const std::string& parent) {
    path_ = parent + "/" + unique_name("veltra-");
    std::filesystem::create_directories(path_);
}

scoped_directory::~scoped_directory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

scoped_registry::scoped_registry() : name_("Software\\veltra-tests\\" + unique_name("")) {
    HKEY key = nullptr;
    // A volatile key is not written to disk, so one left by a test that died is gone after a
    // restart.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("RegCreateKeyExA");
    key_ = key;
    if (RegOverridePredefKey(HKEY_LOCAL_MACHINE, key) != ERROR_SUCCESS)
        throw std::runtime_error("RegOverridePredefKey");
}

scoped_registry::~scoped_registry() {
    // Passing null gives HKEY_LOCAL_MACHINE its real meaning back before the key that stood for it
    // is closed and deleted.
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(hkey_of(key_));
    RegDeleteTreeA(HKEY_CURRENT_USER, name_.c_str());
}

void scoped_registry::set_debugger(const std::string& command) const {
    HKEY debugger = nullptr;
    // Below a volatile key only volatile keys can be made. An existing key is opened instead, so a
    // second call just replaces the value.
    if (RegCreateKeyExA(hkey_of(key_), debugger_key_path, 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &debugger, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("RegCreateKeyExA");
    RegCloseKey(debugger);
    set_debugger_key_value("Debugger", command);
}

void scoped_registry::set_debugger_key_value(const std::string& name,
                                             const std::string& text) const {
    if (RegSetKeyValueA(hkey_of(key_), debugger_key_path, name.c_str(), REG_SZ, text.c_str(),
                        static_cast<DWORD>(text.size() + 1)) != ERROR_SUCCESS)
        throw std::runtime_error("RegSetKeyValueA");
}

void scoped_registry::remove_debugger() const {
    RegDeleteKeyValueA(hkey_of(key_), debugger_key_path, "Debugger");
}

std::string system_path(const std::string& path) {
    // /build/a.exe becomes Z:\build\a.exe, while C:\a.exe and relative paths pass unchanged.
    if (path.empty() || path[0] != '/')
        return path;
    std::string system = "Z:" + path;
    for (char& c : system)
        if (c == '/')
            c = '\\';
    return system;
}

std::string fake_debugger_program() {
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    std::string path(program, length);
    // Keeps the directory with its last backslash and puts the other program's name after it.
    return path.substr(0, path.find_last_of('\\') + 1) + "veltra_test_fake_debugger.exe";
}

std::string scoped_registry::fake_debugger() const {
    return fake_debugger_program();
}

std::string scoped_registry::fake_debugger_command(const std::string& mode) const {
    return "\"" + fake_debugger() + "\" " + mode + " %ld %ld";
}

int open_descriptor_count() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return static_cast<int>(count);
}

bool tracer_attached() {
    return IsDebuggerPresent() != 0;
}

}  // namespace veltra::test
