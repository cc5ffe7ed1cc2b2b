// System information, the tick count and memory regions: the test seam and the checks of the
// arguments, in front of the system's own. The contract admits one kind of region, so that
// both systems agree on what a call may ask for.
#include "platform/memory.hpp"
#include "platform/detail/native.hpp"
#include "platform/detail/test_seam.hpp"
#include "platform/errors.hpp"

namespace veltra::platform {

void get_system_info(system_info& info) noexcept {
    detail::injected_failure failure;
    if (detail::injected(operation::get_system_info, failure)) {
        info.page_size = static_cast<std::uint32_t>(failure.result);
        info.allocation_granularity = static_cast<std::uint32_t>(failure.result);
        return;
    }
    detail::native::get_system_info(info);
}

std::uint32_t get_tick_count() noexcept {
    detail::injected_failure failure;
    if (detail::injected(operation::get_tick_count, failure))
        return static_cast<std::uint32_t>(failure.result);
    return detail::native::get_tick_count();
}

void* virtual_alloc(void* address, std::size_t length, std::uint32_t allocation_type,
                    std::uint32_t protect) noexcept {
    if (detail::injected_with_last_error(operation::virtual_alloc))
        return nullptr;
    const std::uint32_t type = allocation_type & ~mem_top_down;
    if (address != nullptr || length == 0 || type != (mem_reserve | mem_commit) ||
        protect != page_readwrite) {
        set_last_error(error_invalid_parameter);
        return nullptr;
    }
    return detail::native::allocate_region(length, (allocation_type & mem_top_down) != 0);
}

std::size_t virtual_query(const void* address, memory_basic_information& info,
                          std::size_t length) noexcept {
    if (detail::injected_with_last_error(operation::virtual_query))
        return 0;
    if (length < sizeof(memory_basic_information)) {
        set_last_error(error_invalid_parameter);
        return 0;
    }
    return detail::native::query_region(address, info) ? sizeof(memory_basic_information) : 0;
}

bool virtual_free(void* address, std::size_t size, std::uint32_t free_type) noexcept {
    if (detail::injected_with_last_error(operation::virtual_free))
        return false;
    if (size != 0 || free_type != mem_release) {
        set_last_error(error_invalid_parameter);
        return false;
    }
    return detail::native::release_region(address);
}

}  // namespace veltra::platform
