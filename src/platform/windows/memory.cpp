// System information, the tick count, memory regions and the back-off sleep: the system's own.
// Regions are placed by the system: bottom-up unless mem_top_down asks for the highest free
// addresses.
#include <windows.h>

#include "platform/detail/native.hpp"
#include "platform/memory.hpp"

namespace veltra::platform {

void detail::native::get_system_info(system_info& info) noexcept {
    SYSTEM_INFO system;
    ::GetSystemInfo(&system);
    info.page_size = system.dwPageSize;
    info.allocation_granularity = system.dwAllocationGranularity;
}

std::uint32_t detail::native::get_tick_count() noexcept {
    return ::GetTickCount();
}

void* detail::native::allocate_region(std::size_t length, bool top_down) noexcept {
    return ::VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT | (top_down ? MEM_TOP_DOWN : 0),
                          PAGE_READWRITE);
}

bool detail::native::query_region(const void* address, memory_basic_information& info) noexcept {
    MEMORY_BASIC_INFORMATION system;
    if (::VirtualQuery(address, &system, sizeof system) == 0)
        return false;
    info.base_address = system.BaseAddress;
    info.allocation_base = system.AllocationBase;
    info.region_size = system.RegionSize;
    info.state = system.State;
    return true;
}

bool detail::native::release_region(void* address) noexcept {
    return ::VirtualFree(address, 0, MEM_RELEASE) != 0;
}

std::uint32_t sleep_ex(std::uint32_t milliseconds, bool alertable) noexcept {
    return ::SleepEx(milliseconds, alertable);
}

}  // namespace veltra::platform
