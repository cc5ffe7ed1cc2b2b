// The monitor binds four system functions by name while it loads. This program does not link
// the library: each test loads it in a child process after arming the platform's failures.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/platform.hpp"
#include "sanitizers.hpp"
#include "support/support.hpp"

namespace veltra::test {
namespace {

struct monitor_functions {
    bool (*under_debugger)();
    bool (*attach_debugger)(bool);
};

constexpr char under_debugger_name[] = "_ZN6veltra5debug14under_debuggerEv";
constexpr char attach_debugger_name[] = "_ZN6veltra5debug15attach_debuggerEb";

#if defined(_WIN32)
monitor_functions load_monitor() {
    const HMODULE library = LoadLibraryA(system_path(VELTRA_PRG_EXEC_MONITOR_LIBRARY).c_str());
    if (library == nullptr)
        std::_Exit(3);
    return {reinterpret_cast<bool (*)()>(
                reinterpret_cast<void*>(GetProcAddress(library, under_debugger_name))),
            reinterpret_cast<bool (*)(bool)>(
                reinterpret_cast<void*>(GetProcAddress(library, attach_debugger_name)))};
}
#else
monitor_functions load_monitor() {
    void* library = dlopen(VELTRA_PRG_EXEC_MONITOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        std::_Exit(3);
    return {reinterpret_cast<bool (*)()>(dlsym(library, under_debugger_name)),
            reinterpret_cast<bool (*)(bool)>(dlsym(library, attach_debugger_name))};
}
#endif

class PrgExecMonitorEntryPoints : public ::testing::Test {
  protected:
    void SetUp() override { registry_.set_debugger(registry_.fake_debugger_command("signal")); }
    scoped_registry registry_;
};

TEST_F(PrgExecMonitorEntryPoints, AllPresent) {
    if (tracer_attached())
        GTEST_SKIP() << "a tracer is attached to this test program";
    EXPECT_EXIT(
        {
            const monitor_functions monitor = load_monitor();
            std::_Exit(!monitor.under_debugger() && monitor.attach_debugger(false) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

#if defined(_WIN32)
// The library's imports (the platform layer's DLL, which links advapi32) have loaded both
// modules before its initialisers run under the loader lock: the lookups find them already
// loaded and never load a module there.
TEST_F(PrgExecMonitorEntryPoints, ModulesAreFoundWithoutLoadingThem) {
    EXPECT_EXIT(
        {
            platform::fail_next(platform::operation::load_library, platform::error_mod_not_found,
                                4);
            const monitor_functions monitor = load_monitor();
            std::_Exit(!monitor.under_debugger() && monitor.attach_debugger(false) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PrgExecMonitorEntryPoints, WithoutTheRegistryFunctionsNoDebuggerIsStarted) {
    EXPECT_EXIT(
        {
            // Neither module found nor loaded.
            platform::fail_next(platform::operation::get_module_handle,
                                platform::error_mod_not_found, 4);
            platform::fail_next(platform::operation::load_library, platform::error_mod_not_found,
                                4);
            const monitor_functions monitor = load_monitor();
            std::_Exit(!monitor.attach_debugger(false) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#else
// The layer's advapi32 stand-in is loaded by the first lookup.
TEST_F(PrgExecMonitorEntryPoints, WithoutTheRegistryFunctionsNoDebuggerIsStarted) {
    EXPECT_EXIT(
        {
            platform::fail_next(platform::operation::load_library, platform::error_mod_not_found,
                                3);
            const monitor_functions monitor = load_monitor();
            std::_Exit(!monitor.attach_debugger(false) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

#endif

#if !defined(_WIN32)
// A debugger here is a tracer (ptrace) of a child process.
TEST_F(PrgExecMonitorEntryPoints, WithoutIsDebuggerPresentADebuggerGoesUnseen) {
    VELTRA_SKIP_UNDER_SANITIZERS("tracing a child process");
    const std::optional<bool> passed = traced([] {
        // The first lookup is IsDebuggerPresent.
        platform::fail_next(platform::operation::get_proc_address, platform::error_proc_not_found);
        const monitor_functions monitor = load_monitor();
        return platform::is_debugger_present() && !monitor.under_debugger() &&
               monitor.attach_debugger(false);
    });
    if (!passed)
        GTEST_SKIP() << "this machine lacks the tracing of a child process by its parent";
    EXPECT_TRUE(*passed);
}

TEST_F(PrgExecMonitorEntryPoints, KernelModuleFoundByLoadingIt) {
    VELTRA_SKIP_UNDER_SANITIZERS("tracing a child process");
    const std::optional<bool> passed = traced([] {
        platform::fail_next(platform::operation::get_module_handle, platform::error_mod_not_found);
        return load_monitor().under_debugger();
    });
    if (!passed)
        GTEST_SKIP() << "this machine lacks the tracing of a child process by its parent";
    EXPECT_TRUE(*passed);
}

#endif

}  // namespace
}  // namespace veltra::test
