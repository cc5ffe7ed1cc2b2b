// Loaded modules: the image a code address lies in (VirtualQuery) and a module's file
// (GetModuleFileNameA). A module's handle is its image's base, the allocation base of its pages.
#include <windows.h>

#include "platform/detail/native.hpp"

namespace veltra::platform {

const void* detail::native::module_holding(const void* address) noexcept {
    MEMORY_BASIC_INFORMATION region;
    if (::VirtualQuery(address, &region, sizeof region) == 0 || region.Type != MEM_IMAGE)
        return nullptr;
    return region.AllocationBase;
}

std::uint32_t detail::native::get_module_file_name(const void* module, char* file_name,
                                                   std::uint32_t size) noexcept {
    const DWORD length =
        ::GetModuleFileNameA(static_cast<HMODULE>(const_cast<void*>(module)), file_name, size);
    // Windows XP and Wine leave a path cut to size unterminated; later Windows terminate it.
    if (length == size && size != 0)
        file_name[size - 1] = '\0';
    return length;
}

}  // namespace veltra::platform
