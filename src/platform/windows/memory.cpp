// System information, the tick count, memory regions and the back-off sleep: the system's own.
// Regions are placed by the system: bottom-up unless mem_top_down asks for the highest free
// addresses.
#include <windows.h>

#include "platform/detail/test_seam.hpp"
#include "platform/platform.hpp"

namespace veltra::platform {

void get_system_info(system_info& info) noexcept {
    detail::injected_failure failure;
    if (detail::injected(operation::get_system_info, failure)) {
        info.page_size = static_cast<std::uint32_t>(failure.result);
        info.allocation_granularity = static_cast<std::uint32_t>(failure.result);
        return;
    }
    SYSTEM_INFO system;
    ::GetSystemInfo(&system);
    info.page_size = system.dwPageSize;
    info.allocation_granularity = system.dwAllocationGranularity;
}

std::uint32_t get_tick_count() noexcept {
    detail::injected_failure failure;
    if (detail::injected(operation::get_tick_count, failure))
        return static_cast<std::uint32_t>(failure.result);
    return ::GetTickCount();
}

void* virtual_alloc(void* address, std::size_t length, std::uint32_t allocation_type,
                    std::uint32_t protect) noexcept {
    if (detail::injected_with_last_error(operation::virtual_alloc))
        return nullptr;
    return ::VirtualAlloc(address, length, allocation_type, protect);
}

std::size_t virtual_query(const void* address, memory_basic_information& info,
                          std::size_t length) noexcept {
    if (detail::injected_with_last_error(operation::virtual_query))
        return 0;
    if (length < sizeof(memory_basic_information)) {
        set_last_error(error_invalid_parameter);
        return 0;
    }
    MEMORY_BASIC_INFORMATION system;
    if (::VirtualQuery(address, &system, sizeof system) == 0)
        return 0;
    info.base_address = system.BaseAddress;
    info.allocation_base = system.AllocationBase;
    info.region_size = system.RegionSize;
    info.state = system.State;
    return sizeof(memory_basic_information);
}

bool virtual_free(void* address, std::size_t size, std::uint32_t free_type) noexcept {
    if (detail::injected_with_last_error(operation::virtual_free))
        return false;
    return ::VirtualFree(address, size, free_type) != 0;
}

std::uint32_t sleep_ex(std::uint32_t milliseconds, bool alertable) noexcept {
    return ::SleepEx(milliseconds, alertable);
}

}  // namespace veltra::platform
