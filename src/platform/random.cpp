// Cryptographic providers: the test seam and the checks of the arguments, in front of the
// system's own. The contract admits contexts without a key container only, the one use of a
// source of random bytes, so that both systems agree on what a call may ask for.
#include <cstring>

#include "platform/detail/native.hpp"
#include "platform/detail/test_seam.hpp"
#include "platform/errors.hpp"
#include "platform/random.hpp"

namespace veltra::platform {
namespace {

bool fail(std::uint32_t error) noexcept {
    set_last_error(error);
    return false;
}

}  // namespace

bool crypt_enum_providers(std::uint32_t index, std::uint32_t* reserved, std::uint32_t flags,
                          std::uint32_t* provider_type, char* name,
                          std::uint32_t* name_size) noexcept {
    if (detail::injected_with_last_error(operation::crypt_enum_providers))
        return false;
    if (reserved != nullptr || provider_type == nullptr || name == nullptr || name_size == nullptr)
        return fail(error_invalid_parameter);
    if (flags != 0)
        return fail(nte_bad_flags);
    return detail::native::enum_providers(index, provider_type, name, name_size);
}

bool crypt_acquire_context(crypt_provider* context, const char* container,
                           const char* provider_name, std::uint32_t provider_type,
                           std::uint32_t flags) noexcept {
    if (detail::injected_with_last_error(operation::crypt_acquire_context))
        return false;
    if (context == nullptr || provider_name == nullptr)
        return fail(error_invalid_parameter);
    if ((flags & ~(crypt_verifycontext | crypt_silent)) != 0)
        return fail(nte_bad_flags);
    if (container != nullptr || (flags & crypt_verifycontext) == 0)
        return fail(nte_bad_keyset_param);
    return detail::native::acquire_context(context, provider_name, provider_type, flags);
}

bool crypt_gen_random(crypt_provider context, std::uint32_t length,
                      unsigned char* buffer) noexcept {
    if (detail::injected_with_last_error(operation::crypt_gen_random))
        return false;
    if (context == 0 || (buffer == nullptr && length != 0))
        return fail(error_invalid_parameter);
    if (detail::native::gen_random(context, length, buffer))
        return true;
    std::memset(buffer, 0, length);
    return false;
}

bool crypt_release_context(crypt_provider context, std::uint32_t flags) noexcept {
    if (detail::injected_with_last_error(operation::crypt_release_context))
        return false;
    if (context == 0)
        return fail(error_invalid_parameter);
    if (flags != 0)
        return fail(nte_bad_flags);
    return detail::native::release_context(context);
}

}  // namespace veltra::platform
