// The monitor binds four system functions by name while it loads. This program does not link
// the library: each test loads it in a child process after arming the platform's failures.
#include <dlfcn.h>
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

monitor_functions load_monitor() {
    void* library = dlopen(VELTRA_PRG_EXEC_MONITOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        std::_Exit(3);
    return {
        reinterpret_cast<bool (*)()>(dlsym(library, "_ZN6veltra5debug14under_debuggerEv")),
        reinterpret_cast<bool (*)(bool)>(dlsym(library, "_ZN6veltra5debug15attach_debuggerEb"))};
}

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

}  // namespace
}  // namespace veltra::test
