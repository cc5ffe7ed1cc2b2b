// Cryptographic providers: the system's own (CryptoAPI, in ADVAPI32).
#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>

#include "platform/detail/native.hpp"

namespace veltra::platform {

static_assert(sizeof(crypt_provider) == sizeof(HCRYPTPROV));

// The size the name needs is asked for first: Wine writes as much of a name as fits, and with a
// size of 0 even reports success, where the contract leaves the name untouched.
bool detail::native::enum_providers(std::uint32_t index, std::uint32_t* provider_type, char* name,
                                    std::uint32_t* name_size) noexcept {
    DWORD type = 0;
    DWORD needed = 0;
    if (!::CryptEnumProvidersA(index, nullptr, 0, &type, nullptr, &needed))
        return false;
    const bool fits = *name_size >= needed;
    *name_size = needed;
    if (!fits) {
        ::SetLastError(ERROR_MORE_DATA);
        return false;
    }
    if (!::CryptEnumProvidersA(index, nullptr, 0, &type, name, &needed))
        return false;
    *provider_type = type;
    return true;
}

bool detail::native::acquire_context(crypt_provider* context, const char* provider_name,
                                     std::uint32_t provider_type, std::uint32_t flags) noexcept {
    return ::CryptAcquireContextA(reinterpret_cast<HCRYPTPROV*>(context), nullptr, provider_name,
                                  provider_type, flags) != 0;
}

bool detail::native::gen_random(crypt_provider context, std::uint32_t length,
                                unsigned char* buffer) noexcept {
    return ::CryptGenRandom(context, length, buffer) != 0;
}

bool detail::native::release_context(crypt_provider context) noexcept {
    return ::CryptReleaseContext(context, 0) != 0;
}

}  // namespace veltra::platform
