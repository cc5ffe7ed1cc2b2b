// A module built on the platform layer that a host loads, uses for one guarded region and
// unloads (seh_unload_test.cpp).
#include <cstdint>

#include "platform/traps.hpp"

namespace {

volatile std::uintptr_t address_0x10 = 0x10;

int take(void*, const veltra::platform::exception_record&) noexcept {
    return veltra::platform::exception_execute_handler;
}

}  // namespace

// 1 when a write to address 0x10 in a region was handled by the region.
extern "C" __declspec(dllexport) int veltra_guarded_module_fault() {
    using namespace veltra::platform;
    const guarded_result result = run_guarded(
        [](void*) { *reinterpret_cast<volatile int*>(address_0x10) = 0; }, nullptr, &take, nullptr);
    return result == guarded_result::handled ? 1 : 0;
}
