// Loaded modules (VirtualQuery for the images of modules; GetModuleFileNameA). A module is the
// executable or a DLL, or an image the system maps without a file; its handle is the base of
// its image, the lowest address it is mapped at. Modules loaded and unloaded by other threads
// are always seen.
#ifndef VELTRA_PLATFORM_MODULES_HPP
#define VELTRA_PLATFORM_MODULES_HPP

#include <cstddef>
#include <cstdint>

#include "platform/api.hpp"

namespace veltra::platform {

// The longest file path the system handles, terminator included.
inline constexpr std::uint32_t max_path = 4096;

// Only the field the libraries rely on.
struct module_region_information {
    const void* allocation_base;  // the handle of the module that holds the address
};
// query_module_region: describes the image of a module that holds `address`; returns
// the bytes written into `information` (its size), or 0 with last error error_invalid_parameter
// when `length` is too small for the record, error_invalid_address when no loaded module holds
// the address.
VELTRA_PLATFORM_API std::size_t query_module_region(const void* address,
                                                    module_region_information* information,
                                                    std::size_t length) noexcept;

// get_module_file_name: copies the full path of the file the module with handle `module` was
// loaded from into `file_name` (`size` bytes), NUL-terminated, and returns its length without
// the terminator: for the executable its full path, never the name it was started by; for a
// DLL the path it was loaded from. A path that does not fit is cut to size - 1 characters and
// terminated, the result is `size` and the last error error_insufficient_buffer. Returns 0 with
// last error error_mod_not_found when no loaded module has that handle (null included: it names
// no module here), error_file_not_found when the module has no file,
// error_insufficient_buffer when `size` is 0.
VELTRA_PLATFORM_API std::uint32_t get_module_file_name(const void* module, char* file_name,
                                                       std::uint32_t size) noexcept;

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_MODULES_HPP
