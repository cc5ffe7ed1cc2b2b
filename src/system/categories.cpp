// The generic and the system category. Both are constant-initialised, so the accessors need
// neither a lock nor a guard: concurrent first calls see the one finished object.
#include "platform/platform.hpp"
#include "system/detail/condition_map.hpp"
#include "system/detail/message_text.hpp"
#include "veltra/system/error_code.hpp"

namespace veltra::system {
namespace detail {
namespace {

// FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM
// is implied by the layer's format_message; the language is neutral, default sublanguage.
constexpr std::uint32_t neutral_default_language = 0x0400;
constexpr const char unknown_error[] = "Unknown error";

class generic_error_category final : public error_category {
  public:
    constexpr generic_error_category() noexcept = default;
    const char* category_name() const noexcept override { return "generic"; }
    std::string message_text(int number) const override {
        const char* text = platform::strerror(number);
        return text != nullptr ? std::string(text) : std::string(unknown_error);
    }
};

class system_error_category final : public error_category {
  public:
    constexpr system_error_category() noexcept = default;
    const char* category_name() const noexcept override { return "system"; }
    std::string message_text(int number) const override;
    condition_code default_condition(int number) const noexcept override;
};

constinit generic_error_category generic_instance;
constinit system_error_category system_instance;

std::string system_error_category::message_text(int number) const {
    char* buffer = nullptr;
    // The buffer is released on every way out, also when copying the text throws.
    struct release_buffer {
        char*& buffer;
        ~release_buffer() { platform::local_free(buffer); }
    } release{buffer};
    if (platform::format_message(static_cast<std::uint32_t>(number), neutral_default_language,
                                 &buffer) == 0)
        return unknown_error;
    return tidy_system_message(buffer);
}

condition_code system_error_category::default_condition(int number) const noexcept {
    int generic_number = generic_condition_of(number);
    if (generic_number < 0)
        return condition_code(number, system_instance);
    return condition_code(generic_number, generic_instance);
}

}  // namespace
}  // namespace detail

const error_category& generic_category() {
    return detail::generic_instance;
}
const error_category& system_category() {
    return detail::system_instance;
}

}  // namespace veltra::system
