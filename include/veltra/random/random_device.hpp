// A source of non-deterministic 32-bit numbers drawn from the operating system's cryptographic
// provider, one provider context per object.
#ifndef VELTRA_RANDOM_RANDOM_DEVICE_HPP
#define VELTRA_RANDOM_RANDOM_DEVICE_HPP

#include <limits>
#include <string>

#include "veltra/noncopyable.hpp"
#include "veltra/random/config.hpp"

namespace veltra::random {
namespace detail {
struct provider_context;
}

// Every failure is a veltra::system::system_error of the system category, thrown through
// throw_wrapped, whose what-argument is "veltra::random_device: " + the failure + " Cryptographic
// Service Provider " + the provider name. Not copyable. One thread at a time per object;
// separate objects hold separate contexts.
class VELTRA_RANDOM_API random_device : private noncopyable {
  public:
    using result_type = unsigned int;

    // Opens a context with the provider "Microsoft Base Cryptographic Provider v1.0".
    // Throws ("Could not acquire CSP context") when the context cannot be opened.
    random_device();
    // Opens a context with the provider whose name is exactly `token`; a name the system does
    // not list (one of 80 characters or more never matches) throws "Could not acquire CSP
    // context".
    explicit random_device(const std::string& token);
    // Closes the context. A failure to close it is thrown ("Could not release CSP context"),
    // except while another exception is propagating, when throwing would end the program: then
    // the failure is dropped. The object's memory is freed either way.
    ~random_device() noexcept(false);

    // The next random number; the first byte drawn is its least significant byte. Throws
    // ("error while reading") when no bytes can be drawn; the object stays usable.
    result_type operator()();
    // The entropy estimate: 10.0 always.
    double entropy() const;

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }

  private:
    detail::provider_context* provider_;
};

}  // namespace veltra::random

#endif  // VELTRA_RANDOM_RANDOM_DEVICE_HPP
