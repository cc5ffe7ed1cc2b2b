// The basic stack-trace backend: real return addresses, each described by its address and the
// path of the module that holds it. There is no symbol information.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.hpp"
#include "veltra/array.hpp"
#include "veltra/lexical_cast.hpp"
#include "veltra/stacktrace/frame.hpp"

namespace veltra::stacktrace {
namespace detail {
namespace {

// "0x", two digits per byte of an address, the terminator.
constexpr std::size_t address_digits = 2 * sizeof(void*);
constexpr std::size_t address_text_size = 2 + address_digits + 1;
static_assert(sizeof(void*) != 4 || address_text_size == 11);

constexpr std::size_t index_text_size = 40;
constexpr std::size_t reserved_per_frame = 64;
constexpr std::uint32_t module_path_size = platform::max_path;

void append_address(std::string& text, const void* address) {
    constexpr char digits[] = "0123456789ABCDEF";
    char address_text[address_text_size];
    address_text[0] = '0';
    address_text[1] = 'x';
    std::uintptr_t value = reinterpret_cast<std::uintptr_t>(address);
    for (std::size_t i = address_digits; i > 0; --i, value >>= 4)
        address_text[1 + i] = digits[value & 0xF];
    address_text[address_text_size - 1] = '\0';
    text.append(address_text, address_text_size - 1);
}

// " in " and the module's path, when the platform can name the module that holds `address`.
void append_module(std::string& text, const void* address) {
    platform::module_region_information region;
    if (platform::query_module_region(address, &region, sizeof region) == 0)
        return;
    char path[module_path_size];
    const std::uint32_t length =
        platform::get_module_file_name(region.allocation_base, path, module_path_size);
    if (length == 0)
        return;
    text += " in ";
    // A path cut to fit comes back with the buffer's size as its length, one more than it has.
    text.append(path, length == module_path_size ? length - 1 : length);
}

// The frame's description, appended: the one piece behind both to_string functions.
void append_description(std::string& text, const frame& f) {
    const std::string name = f.name();
    if (name.empty())
        append_address(text, f.address());
    else
        text += name;
    append_module(text, f.address());
}

}  // namespace

unsigned int this_thread_frames::collect(const void** out_frames, unsigned int max_frames_count,
                                         unsigned int skip) {
    unsigned int count = platform::capture_stack_back_trace(
        skip, max_frames_count, const_cast<void**>(out_frames), nullptr);
    // Keeps the call above from becoming a jump: with skip 0, the first address captured is
    // the return address in this function.
    asm volatile("" : "+r"(count));
    return count;
}

unsigned int dump(void*, const void* const*, unsigned int) {
    return 0;
}

unsigned int dump(const char*, const void* const*, unsigned int) {
    return 0;
}

std::string to_string(const frame* frames, unsigned int count) {
    std::string text;
    text.reserve(std::size_t{count} * reserved_per_frame);
    for (unsigned int i = 0; i < count; ++i) {
        if (i < 10)
            text += ' ';
        const auto index_text = lexical_cast<array<char, index_text_size>>(i);
        text += index_text.data();
        text += "# ";
        append_description(text, frames[i]);
        text += '\n';
    }
    return text;
}

}  // namespace detail

std::string frame::name() const {
    return std::string();
}

std::string frame::source_file() const {
    return std::string();
}

unsigned int frame::source_line() const {
    return 0;
}

std::string to_string(const frame& f) {
    std::string text;
    detail::append_description(text, f);
    return text;
}

}  // namespace veltra::stacktrace
