// Cryptographic providers: the system's own (CryptoAPI, in ADVAPI32).
#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>

#include "platform/detail/test_seam.hpp"
#include "platform/platform.hpp"

namespace veltra::platform {

static_assert(sizeof(crypt_provider) == sizeof(HCRYPTPROV));

bool crypt_enum_providers(std::uint32_t index, std::uint32_t* reserved, std::uint32_t flags,
                          std::uint32_t* provider_type, char* name,
                          std::uint32_t* name_size) noexcept {
    if (detail::injected_with_last_error(operation::crypt_enum_providers))
        return false;
    DWORD type = 0;
    DWORD size = name_size == nullptr ? 0 : *name_size;
    const bool listed = ::CryptEnumProvidersA(index, reinterpret_cast<DWORD*>(reserved), flags,
                                              provider_type == nullptr ? nullptr : &type, name,
                                              name_size == nullptr ? nullptr : &size) != 0;
    if (name_size != nullptr)
        *name_size = size;
    if (listed && provider_type != nullptr)
        *provider_type = type;
    return listed;
}

bool crypt_acquire_context(crypt_provider* context, const char* container,
                           const char* provider_name, std::uint32_t provider_type,
                           std::uint32_t flags) noexcept {
    if (detail::injected_with_last_error(operation::crypt_acquire_context))
        return false;
    return ::CryptAcquireContextA(reinterpret_cast<HCRYPTPROV*>(context), container, provider_name,
                                  provider_type, flags) != 0;
}

bool crypt_gen_random(crypt_provider context, std::uint32_t length,
                      unsigned char* buffer) noexcept {
    if (detail::injected_with_last_error(operation::crypt_gen_random))
        return false;
    return ::CryptGenRandom(context, length, buffer) != 0;
}

bool crypt_release_context(crypt_provider context, std::uint32_t flags) noexcept {
    if (detail::injected_with_last_error(operation::crypt_release_context))
        return false;
    return ::CryptReleaseContext(context, flags) != 0;
}

}  // namespace veltra::platform
