// Loaded modules: the test seam and the checks of the arguments, in front of the system's own.
#include "platform/modules.hpp"
#include "platform/detail/native.hpp"
#include "platform/detail/test_seam.hpp"
#include "platform/errors.hpp"

namespace veltra::platform {

std::size_t query_module_region(const void* address, module_region_information* information,
                                std::size_t length) noexcept {
    if (detail::injected_with_last_error(operation::query_module_region))
        return 0;
    if (information == nullptr || length < sizeof(module_region_information)) {
        set_last_error(error_invalid_parameter);
        return 0;
    }
    const void* module = detail::native::module_holding(address);
    if (module == nullptr) {
        set_last_error(error_invalid_address);
        return 0;
    }
    information->allocation_base = module;
    return sizeof(module_region_information);
}

std::uint32_t get_module_file_name(const void* module, char* file_name,
                                   std::uint32_t size) noexcept {
    if (detail::injected_with_last_error(operation::get_module_file_name))
        return 0;
    if (module == nullptr) {
        // Null would name the executable to the system; here it names no module.
        set_last_error(error_mod_not_found);
        return 0;
    }
    return detail::native::get_module_file_name(module, file_name, size);
}

}  // namespace veltra::platform
