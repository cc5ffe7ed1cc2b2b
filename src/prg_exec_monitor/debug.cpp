// The debugger services: the four system functions bound by name when the library loads,
// under_debugger, debugger_break and attach_debugger.
#include "veltra/prg_exec_monitor/debug.hpp"

#include <cstdint>
#include <cstring>

#include "platform/platform.hpp"
#include "prg_exec_monitor/detail/debugger_command.hpp"

namespace veltra::debug {
namespace {

// The system functions, looked up once while the library loads and read-only afterwards; an
// entry is null when its module or function is not there. On Windows the lookups run under the
// loader lock, where loading another module risks a deadlock: the library's own imports (the
// platform layer, which links kernel32 and advapi32) have loaded both modules before its
// initialisers run, so the module handle is found and the load is never reached there.
struct entry_points {
    platform::is_debugger_present_function is_debugger_present;
    platform::reg_open_key_function reg_open_key;
    platform::reg_query_value_function reg_query_value;
    platform::reg_close_key_function reg_close_key;
};

template <class Function>
Function look_up(char const* module_name, char const* function_name) noexcept {
    platform::module_handle module = platform::get_module_handle(module_name);
    if (module == nullptr)
        module = platform::load_library(module_name);  // never released
    if (module == nullptr)
        return nullptr;
    return reinterpret_cast<Function>(platform::get_proc_address(module, function_name));
}

const entry_points entries = {
    look_up<platform::is_debugger_present_function>("kernel32", "IsDebuggerPresent"),
    look_up<platform::reg_open_key_function>("advapi32", "RegOpenKeyA"),
    look_up<platform::reg_query_value_function>("advapi32", "RegQueryValueExA"),
    look_up<platform::reg_close_key_function>("advapi32", "RegCloseKey"),
};

constexpr char debugger_key[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug";
constexpr char debugger_value[] = "Debugger";
constexpr std::size_t debugger_value_size = 200;

// How long a started debugger may take to report itself ready.
constexpr std::uint32_t debugger_ready_timeout_ms = 60 * 1000;

// The records' sizes, as the system lays them out: 68 and 12 bytes with 4-byte words.
constexpr auto startup_info_size = static_cast<std::uint32_t>(sizeof(platform::startup_info));
constexpr auto security_attributes_size =
    static_cast<std::uint32_t>(sizeof(platform::security_attributes));
static_assert(sizeof(void*) != 4 || (startup_info_size == 68 && security_attributes_size == 12));

// Reads the debugger's command template; false when any step fails. The key is closed before
// the read is looked at.
bool read_debugger_template(char (&value)[debugger_value_size]) noexcept {
    platform::hkey key = 0;
    if (entries.reg_open_key == nullptr ||
        entries.reg_open_key(platform::hkey_local_machine, debugger_key, &key) != 0)
        return false;
    std::uint32_t type = platform::reg_sz;
    std::uint32_t length = debugger_value_size;
    const bool read =
        entries.reg_query_value != nullptr &&
        entries.reg_query_value(key, debugger_value, nullptr, &type,
                                reinterpret_cast<unsigned char*>(value), &length) == 0;
    const bool closed = entries.reg_close_key != nullptr && entries.reg_close_key(key) == 0;
    if (!read || !closed)
        return false;
    // Text of at most 199 characters and a terminator.
    if (std::memchr(value, '\0', length < debugger_value_size ? length : debugger_value_size) ==
        nullptr) {
        if (length >= debugger_value_size)
            return false;
        value[length] = '\0';
    }
    return true;
}

// Closes a handle on every way out.
class handle_closer {
  public:
    explicit handle_closer(platform::handle object) noexcept : object_(object) {}
    ~handle_closer() {
        if (object_ != nullptr)
            platform::close_handle(object_);
    }
    handle_closer(handle_closer const&) = delete;
    handle_closer& operator=(handle_closer const&) = delete;

  private:
    platform::handle object_;
};

// Starts the debugger's command and waits until it signals `event`; false when it cannot be
// started, ends without signalling or takes too long.
bool start_debugger(char (&command)[detail::debugger_command_size],
                    platform::handle event) noexcept {
    // All zero but its size and the normal show state.
    platform::startup_info startup = {};
    startup.cb = startup_info_size;
    startup.flags = platform::startf_useshowwindow;
    startup.show_window = platform::sw_shownormal;
    platform::process_information process = {};
    if (!platform::create_process(nullptr, command, nullptr, nullptr, true, 0, nullptr, nullptr,
                                  &startup, &process))
        return false;
    const handle_closer process_closer(process.process);
    const platform::handle waited[] = {event, process.process};
    return platform::wait_for_multiple_objects(2, waited, false, debugger_ready_timeout_ms) ==
           platform::wait_object_0;
}

int always_handle(void*, platform::exception_record const&) noexcept {
    return platform::exception_execute_handler;
}

int system_decision(void*, platform::exception_record const& record) noexcept {
    return platform::unhandled_exception_filter(record);
}

void raise_breakpoint(void*) {
    platform::debug_break();
}

// The inner region of debugger_break: its filter is the system's decision.
void offer_breakpoint_to_system(void* taken) {
    if (platform::run_guarded(&raise_breakpoint, nullptr, &system_decision, nullptr) !=
        platform::guarded_result::returned)
        *static_cast<bool*>(taken) = true;
}

}  // namespace

bool under_debugger() {
    return entries.is_debugger_present != nullptr && entries.is_debugger_present();
}

void debugger_break() {
    if (!under_debugger()) {
        // The inner region's handler returns at once; the outer one takes what the system
        // passed on and goes on to the unguarded breakpoint. A region that cannot be set up
        // counts as taken: without a debugger an unguarded breakpoint would end the process.
        bool taken = false;
        if (platform::run_guarded(&offer_breakpoint_to_system, &taken, &always_handle, nullptr) ==
                platform::guarded_result::failed ||
            taken)
            return;
    }
    platform::debug_break();
}

bool attach_debugger(bool break_or_continue) {
    if (under_debugger())
        return false;
    const platform::security_attributes inheritable = {security_attributes_size, nullptr, true};
    const platform::handle event = platform::create_event(&inheritable, true, false, nullptr);
    if (event == nullptr)
        return false;
    bool ready = false;
    {
        const handle_closer event_closer(event);
        char value[debugger_value_size];
        char command[detail::debugger_command_size];
        ready = read_debugger_template(value) &&
                detail::expand_debugger_command(value, platform::get_current_process_id(),
                                                reinterpret_cast<std::uintptr_t>(event), command) &&
                start_debugger(command, event);
    }
    if (!ready)
        return false;
    if (break_or_continue)
        debugger_break();
    return true;
}

std::string set_debugger(unit_test::const_string, function<void(dbg_startup_info const&)>) {
    return std::string();
}

void detect_memory_leaks(bool, unit_test::const_string) {}

void break_memory_alloc(long) {}

}  // namespace veltra::debug
