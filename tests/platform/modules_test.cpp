// The platform's loaded modules: which module holds an address, its file, and the functions of
// the system's modules by name. The modules loaded at run time, the kernel's virtual object and
// the functions by name are Linux's: on Windows the tests of the contract run over the system's
// own images.
#if !defined(_WIN32)
#include <dlfcn.h>
#include <sys/auxv.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#if !defined(_WIN32)
#include "support/support.hpp"
#endif

namespace veltra::platform {
namespace {

void function_in_the_test_program() {}

const void* program_address() {
    return reinterpret_cast<const void*>(&function_in_the_test_program);
}

// A function of the C++ run-time library (sanitizers replace many of the C library's). On
// Windows the address of an imported function, taken in the program, is the program's own
// import thunk: the default terminate handler, which the run-time hands out, lies in its DLL.
const void* library_address() {
#if defined(_WIN32)
    return reinterpret_cast<const void*>(std::get_terminate());
#else
    return reinterpret_cast<const void*>(&std::set_terminate);
#endif
}

// The handle of the module that holds `address`, or null.
const void* module_of(const void* address) {
    module_region_information region{};
    if (query_module_region(address, &region, sizeof region) != sizeof region)
        return nullptr;
    return region.allocation_base;
}

// The file of the module that holds `address`, or "" with the last error kept.
std::string file_of(const void* address) {
    char path[max_path];
    const std::uint32_t length = get_module_file_name(module_of(address), path, max_path);
    if (length == 0)
        return "";
    EXPECT_EQ(length, std::strlen(path));
    return path;
}

#if !defined(_WIN32)
TEST(PlatformModules, ProgramIsNamedByItsRealPath) {
    EXPECT_EQ(file_of(program_address()),
              std::filesystem::canonical(VELTRA_TEST_PROGRAM_PATH).string());
}
#else
TEST(PlatformModules, ProgramIsNamedByItsFullPath) {
    const std::string program = file_of(program_address());
    EXPECT_EQ(program.substr(1, 2), ":\\") << program;
    EXPECT_EQ(program.substr(program.size() - 4), ".exe") << program;
}
#endif

TEST(PlatformModules, AddressesOfOneModuleShareItsHandle) {
    static const int data_in_the_program = 0;
    const void* handle = module_of(program_address());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(module_of(&data_in_the_program), handle);
    EXPECT_EQ(module_of(handle), handle) << "the handle is the module's lowest address";
    EXPECT_NE(module_of(library_address()), handle);
}

TEST(PlatformModules, SharedLibraryIsNamedByThePathItWasLoadedBy) {
    const std::string library = file_of(library_address());
#if defined(_WIN32)
    EXPECT_EQ(library.substr(1, 2), ":\\") << library;
    EXPECT_NE(library.find("libstdc++-6.dll"), std::string::npos) << library;
#else
    EXPECT_EQ(library.front(), '/') << library;
    EXPECT_NE(library.find("libstdc++.so"), std::string::npos) << library;
#endif
}

TEST(PlatformModules, AddressesOutsideEveryModuleAreRejected) {
    const int on_the_stack = 0;
    for (const void* address :
         {reinterpret_cast<const void*>(0x10), static_cast<const void*>(&on_the_stack)}) {
        SCOPED_TRACE(address);
        module_region_information region{};
        set_last_error(error_success);
        EXPECT_EQ(query_module_region(address, &region, sizeof region), 0u);
        EXPECT_EQ(get_last_error(), error_invalid_address);
    }
}

TEST(PlatformModules, QueryNeedsARecordOfFullSize) {
    module_region_information region{};
    EXPECT_EQ(query_module_region(program_address(), &region, sizeof region - 1), 0u);
    EXPECT_EQ(get_last_error(), error_invalid_parameter);
    EXPECT_EQ(query_module_region(program_address(), nullptr, sizeof region), 0u);
    EXPECT_EQ(get_last_error(), error_invalid_parameter);
}

TEST(PlatformModules, FileNameFailures) {
#if defined(_WIN32)
    const char* const path_start = "";  // a drive's letter
#else
    const char* const path_start = "/";
#endif
    const int on_the_stack = 0;
    const void* program = module_of(program_address());
    char path[8] = "unused";
    const struct {
        const char* what;
        const void* module;
        std::uint32_t size;
        std::uint32_t result;
        std::uint32_t error;
        const char* text;
    } cases[] = {
        {"null handle", nullptr, 8, 0, error_mod_not_found, "unused"},
        {"not a module", &on_the_stack, 8, 0, error_mod_not_found, "unused"},
        {"inside a module", program_address(), 8, 0, error_mod_not_found, "unused"},
        {"no room at all", program, 0, 0, error_insufficient_buffer, "unused"},
        {"cut to fit", program, 5, 5, error_insufficient_buffer, path_start},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::strcpy(path, "unused");
        set_last_error(error_success);
        EXPECT_EQ(get_module_file_name(c.module, path, c.size), c.result);
        EXPECT_EQ(get_last_error(), c.error);
        EXPECT_EQ(std::string(path).substr(0, std::strlen(c.text)), c.text);
    }
    std::strcpy(path, "unused");
    get_module_file_name(program, path, 5);
    EXPECT_EQ(std::strlen(path), 4u) << "a cut path is still terminated";
}

#if !defined(_WIN32)
TEST(PlatformModules, KernelVirtualObjectIsAModuleWithoutAFile) {
    const void* vdso = reinterpret_cast<const void*>(::getauxval(AT_SYSINFO_EHDR));
    if (vdso == nullptr)
        GTEST_SKIP() << "this machine lacks a virtual shared object in its processes";
    EXPECT_EQ(module_of(vdso), vdso);
    char path[max_path];
    EXPECT_EQ(get_module_file_name(vdso, path, max_path), 0u);
    EXPECT_EQ(get_last_error(), error_file_not_found);
}

#endif  // !defined(_WIN32)

TEST(PlatformModules, FailuresCanBeInjected) {
    fail_next(operation::query_module_region, error_access_denied);
    EXPECT_EQ(module_of(program_address()), nullptr);
    EXPECT_EQ(get_last_error(), error_access_denied);
    fail_next(operation::get_module_file_name, error_access_denied);
    EXPECT_EQ(file_of(program_address()), "");
    EXPECT_EQ(get_last_error(), error_access_denied);
    EXPECT_NE(file_of(program_address()), "");
}

#if !defined(_WIN32)
// The functions by name are the layer's own on Linux (the system's own on Windows, which the
// debugger's tests cover).
TEST(PlatformModules, FunctionsByModuleAndName) {
    const module_handle kernel32 = get_module_handle("KERNEL32");
    ASSERT_NE(kernel32, nullptr);
    EXPECT_EQ(reinterpret_cast<is_debugger_present_function>(
                  get_proc_address(kernel32, "IsDebuggerPresent")),
              &is_debugger_present);
    EXPECT_EQ(get_proc_address(kernel32, "isdebuggerpresent"), nullptr);
    EXPECT_EQ(get_last_error(), error_proc_not_found);
    const module_handle advapi32 = load_library("advapi32");
    ASSERT_NE(advapi32, nullptr);
    EXPECT_EQ(get_module_handle("advapi32"), advapi32);
    EXPECT_EQ(reinterpret_cast<reg_close_key_function>(get_proc_address(advapi32, "RegCloseKey")),
              &reg_close_key);
    EXPECT_EQ(load_library("user32"), nullptr);
    EXPECT_EQ(get_last_error(), error_mod_not_found);
    EXPECT_EQ(get_module_handle("user32"), nullptr);
    int not_a_module = 0;
    EXPECT_EQ(get_proc_address(&not_a_module, "RegCloseKey"), nullptr);
    EXPECT_EQ(get_last_error(), error_invalid_handle);
}

// The module the tests load and unload.
class LoadedModule : public testing::Test {
  protected:
    void* load() {
        void* module = ::dlopen(VELTRA_LOADABLE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(module, nullptr) << ::dlerror();
        return module;
    }
    static const void* function_of(void* module) {
        return ::dlsym(module, "veltra_loadable_module_function");
    }
};

TEST_F(LoadedModule, IsFoundWhileLoadedAndForgottenOnceUnloaded) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        void* module = load();
        ASSERT_NE(module, nullptr);
        const void* function = function_of(module);
        ASSERT_NE(function, nullptr);
        EXPECT_EQ(file_of(function), VELTRA_LOADABLE_MODULE_PATH);
        ASSERT_EQ(::dlclose(module), 0);
        module_region_information region{};
        EXPECT_EQ(query_module_region(function, &region, sizeof region), 0u);
        EXPECT_EQ(get_last_error(), error_invalid_address);
        EXPECT_NE(file_of(program_address()), "") << "the program is still found";
    }
}

// The loader orders its writes of a module's name with a lock of its own, which a race detector
// does not see: a lookup in another thread right after the load, with nothing of the program's
// ordering the two, must read the name without a report. Names of every length modulo 8, since
// a detector tracks memory in 8-byte cells and the terminator may sit in a cell of its own.
TEST_F(LoadedModule, IsNamedInAnotherThreadRightAfterTheLoad) {
    const test::scoped_directory scratch;
    const std::filesystem::path folder = scratch.path();
    for (std::size_t padding = 0; padding < 8; ++padding) {
        const std::filesystem::path copy = folder / ("module" + std::string(padding, '_') + ".so");
        SCOPED_TRACE(copy);
        std::filesystem::copy_file(VELTRA_LOADABLE_MODULE_PATH, copy);
        std::atomic<const void*> function{nullptr};
        std::string name;
        std::thread reader([&] {
            const void* address = nullptr;
            while ((address = function.load(std::memory_order_relaxed)) == nullptr)
                std::this_thread::yield();
            name = file_of(address);
        });
        void* module = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(module, nullptr) << ::dlerror();
        const void* found = module != nullptr ? function_of(module) : nullptr;
        function.store(found != nullptr ? found : program_address(), std::memory_order_relaxed);
        reader.join();
        if (found != nullptr) {
            EXPECT_EQ(name, copy.string());
        }
        if (module != nullptr)
            ::dlclose(module);
    }
}

TEST_F(LoadedModule, LookupsStayRightWhileAnotherThreadLoadsAndUnloads) {
    const std::string program = file_of(program_address());
    const std::string library = file_of(library_address());
    std::atomic<bool> stop{false};
    std::atomic<unsigned> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                if (file_of(program_address()) != program || file_of(library_address()) != library)
                    wrong.fetch_add(1);
            }
        });
    }
    for (int round = 0; round < 50; ++round) {
        void* module = load();
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(file_of(function_of(module)), VELTRA_LOADABLE_MODULE_PATH);
        ::dlclose(module);
    }
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0u);
}

#endif  // !defined(_WIN32)

}  // namespace
}  // namespace veltra::platform
