// Loaded modules: the image a code address lies in (VirtualQuery) and a module's file
// (GetModuleFileNameA). A module's handle is its image's base, the allocation base of its pages.
#include <windows.h>

#include "platform/detail/test_seam.hpp"
#include "platform/platform.hpp"

namespace veltra::platform {

std::size_t query_module_region(const void* address, module_region_information* information,
                                std::size_t length) noexcept {
    if (detail::injected_with_last_error(operation::query_module_region))
        return 0;
    if (information == nullptr || length < sizeof(module_region_information)) {
        set_last_error(error_invalid_parameter);
        return 0;
    }
    MEMORY_BASIC_INFORMATION region;
    if (::VirtualQuery(address, &region, sizeof region) == 0 || region.Type != MEM_IMAGE) {
        set_last_error(error_invalid_address);
        return 0;
    }
    information->allocation_base = region.AllocationBase;
    return sizeof(module_region_information);
}

std::uint32_t get_module_file_name(const void* module, char* file_name,
                                   std::uint32_t size) noexcept {
    if (detail::injected_with_last_error(operation::get_module_file_name))
        return 0;
    if (module == nullptr) {
        // Null names the executable to the system; here it names no module.
        set_last_error(error_mod_not_found);
        return 0;
    }
    return ::GetModuleFileNameA(static_cast<HMODULE>(const_cast<void*>(module)), file_name, size);
}

}  // namespace veltra::platform
