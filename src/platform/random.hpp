// Cryptographic providers (CryptEnumProvidersA, CryptAcquireContextA, CryptGenRandom,
// CryptReleaseContext). Among the providers listed are the three the libraries name: "Microsoft
// Base Cryptographic Provider v1.0" and "Microsoft Enhanced Cryptographic Provider v1.0" of type
// prov_rsa_full, "Microsoft Enhanced RSA and AES Cryptographic Provider" of type prov_rsa_aes.
#ifndef VELTRA_PLATFORM_RANDOM_HPP
#define VELTRA_PLATFORM_RANDOM_HPP

#include <cstdint>

#include "platform/api.hpp"

namespace veltra::platform {

// A provider context handle: a word, the 32-bit handle of the x86 build.
using crypt_provider = std::uintptr_t;
static_assert(sizeof(void*) != 4 || sizeof(crypt_provider) == 4);

inline constexpr std::uint32_t prov_rsa_full = 1;
inline constexpr std::uint32_t prov_rsa_aes = 24;
inline constexpr std::uint32_t crypt_verifycontext = 0xF0000000;
inline constexpr std::uint32_t crypt_silent = 0x40;

// The providers' own error numbers (HRESULTs, reported through get_last_error()).
inline constexpr std::uint32_t nte_bad_flags = 0x80090009;
inline constexpr std::uint32_t nte_no_memory = 0x8009000E;
inline constexpr std::uint32_t nte_bad_keyset_param = 0x8009001F;
inline constexpr std::uint32_t nte_keyset_not_def = 0x80090019;
inline constexpr std::uint32_t nte_prov_type_no_match = 0x8009001B;
inline constexpr std::uint32_t nte_bad_prov_type = 0x80090014;
inline constexpr std::uint32_t nte_fail = 0x80090020;

// crypt_enum_providers: the provider at `index` (0, 1, ...). `reserved` must be null, the
// outputs not null (else error_invalid_parameter) and `flags` 0 (else nte_bad_flags).
// *name_size holds the size of `name` in bytes on entry and the size the name needs, NUL
// included, on return. On success stores the provider's type and NUL-terminated name. Fails
// with error_no_more_items past the end of the list and with error_more_data, `name` and the
// type untouched, when the name does not fit (so a name of as many characters as the buffer
// has bytes never fits).
VELTRA_PLATFORM_API bool crypt_enum_providers(std::uint32_t index, std::uint32_t* reserved,
                                              std::uint32_t flags, std::uint32_t* provider_type,
                                              char* name, std::uint32_t* name_size) noexcept;

// crypt_acquire_context: opens a context with the provider listed as `provider_name`, of type
// `provider_type`, without a key container: `container` must be null and `flags` must hold
// crypt_verifycontext (else nte_bad_keyset_param); other bits than crypt_verifycontext |
// crypt_silent fail with nte_bad_flags. A null handle output or name fails with
// error_invalid_parameter; an unknown name with nte_keyset_not_def; a known name of another type
// with nte_prov_type_no_match (the system answers a type it has no providers of at all, such as
// 0, with nte_bad_prov_type); no memory for the context with nte_no_memory.
// On success stores the handle in *context. Each context is independent of every other.
VELTRA_PLATFORM_API bool crypt_acquire_context(crypt_provider* context, const char* container,
                                               const char* provider_name,
                                               std::uint32_t provider_type,
                                               std::uint32_t flags) noexcept;

// crypt_gen_random: fills `length` bytes at `buffer` with random bytes from the system's
// cryptographic source. No byte is handed out twice, by one context or by two. When the source
// fails, the call fails (error_not_supported when the system lacks it, nte_fail otherwise) and
// `buffer` is zeroed. A null handle (or a null buffer with a non-zero length) fails with
// error_invalid_parameter. One thread at a time per context.
VELTRA_PLATFORM_API bool crypt_gen_random(crypt_provider context, std::uint32_t length,
                                          unsigned char* buffer) noexcept;

// crypt_release_context: erases the context's buffer and closes it; `flags` must be 0 (else
// nte_bad_flags, and the context stays open). A null handle fails with error_invalid_parameter.
// The handle must come from crypt_acquire_context and is invalid afterwards.
VELTRA_PLATFORM_API bool crypt_release_context(crypt_provider context,
                                               std::uint32_t flags) noexcept;

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_RANDOM_HPP
