// The random device: opens a context with a provider found by name, draws four bytes per number
// and closes the context on destruction, raising every failure as a system_error.
#include "veltra/random/random_device.hpp"

#include <cstdint>
#include <exception>
#include <memory>

#include "platform/platform.hpp"
#include "veltra/exception.hpp"
#include "veltra/system/error_code.hpp"

namespace veltra::random {
namespace detail {

struct provider_context {
    platform::crypt_provider context_handle;
    std::string provider_name;  // for the error messages
};

namespace {

constexpr char default_provider_name[] = "Microsoft Base Cryptographic Provider v1.0";
constexpr std::uint32_t provider_name_buffer_size = 80;
// No key container, and never any user interface.
constexpr std::uint32_t acquisition_flags = platform::crypt_verifycontext | platform::crypt_silent;
static_assert(acquisition_flags == 0xF0000040);
constexpr double entropy_estimate = 10.0;

static_assert(sizeof(random_device::result_type) == 4);

// `error` is the last error, taken by the caller before anything else could change it.
[[noreturn]] void raise_error(std::uint32_t error, const char* message,
                              const std::string& provider_name) {
    throw_wrapped(system::system_error(static_cast<int>(error), system::system_category(),
                                       "veltra::random_device: " + std::string(message) +
                                           " Cryptographic Service Provider " + provider_name));
}

// The type of the provider listed under `name`. A name not listed gets the type of the last
// provider listed (0 when none is), and the acquisition then fails. A name that does not fit the
// buffer is passed over; any other failure ends the search as the end of the list does, since a
// list that cannot be read (the system answers every index with the same failure then) would
// otherwise be searched for ever.
std::uint32_t provider_type_of(const std::string& name) {
    std::uint32_t type = 0;
    for (std::uint32_t index = 0;; ++index) {
        char listed_name[provider_name_buffer_size];
        std::uint32_t size = provider_name_buffer_size;
        std::uint32_t listed_type = 0;
        if (platform::crypt_enum_providers(index, nullptr, 0, &listed_type, listed_name, &size)) {
            type = listed_type;
            if (name == listed_name)
                return type;
        } else if (platform::get_last_error() != platform::error_more_data) {
            return type;
        }
    }
}

provider_context* open_context(const std::string& name) {
    auto context = std::make_unique<provider_context>(provider_context{0, name});
    if (!platform::crypt_acquire_context(&context->context_handle, nullptr, name.c_str(),
                                         provider_type_of(name), acquisition_flags)) {
        const std::uint32_t error = platform::get_last_error();
        raise_error(error, "Could not acquire CSP context", name);
    }
    return context.release();
}

}  // namespace
}  // namespace detail

random_device::random_device() : random_device(std::string(detail::default_provider_name)) {}

random_device::random_device(const std::string& token) : provider_(detail::open_context(token)) {}

random_device::~random_device() noexcept(false) {
    const std::unique_ptr<detail::provider_context> context(provider_);
    if (context == nullptr || platform::crypt_release_context(context->context_handle, 0))
        return;
    const std::uint32_t error = platform::get_last_error();
    // A second exception in flight would end the program.
    if (std::uncaught_exceptions() > 0)
        return;
    detail::raise_error(error, "Could not release CSP context", context->provider_name);
}

random_device::result_type random_device::operator()() {
    unsigned char bytes[4];
    if (!platform::crypt_gen_random(provider_->context_handle, sizeof bytes, bytes)) [[unlikely]] {
        const std::uint32_t error = platform::get_last_error();
        detail::raise_error(error, "error while reading", provider_->provider_name);
    }
    return static_cast<result_type>(bytes[0]) | static_cast<result_type>(bytes[1]) << 8 |
           static_cast<result_type>(bytes[2]) << 16 | static_cast<result_type>(bytes[3]) << 24;
}

double random_device::entropy() const {
    return detail::entropy_estimate;
}

}  // namespace veltra::random
