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
// The platform's path limit, terminator included: a longer path is described cut to fit.
constexpr std::uint32_t module_path_size = 260;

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

// The path of the module that held the previous frame of a trace: a trace's frames lie in a
// few modules, mostly one after another, so a path is asked for once per run of frames in the
// same module.
struct module_path {
    const void* allocation_base = nullptr;  // null: no path asked for yet
    std::uint32_t length = 0;               // 0: the module has no name
    char path[module_path_size];
};

// " in " and the module's path, when the platform can name the module that holds `address`.
void append_module(std::string& text, const void* address, module_path& module) {
    platform::module_region_information region;
    if (platform::query_module_region(address, &region, sizeof region) == 0)
        return;
    if (module.allocation_base != region.allocation_base) {
        const std::uint32_t length =
            platform::get_module_file_name(region.allocation_base, module.path, module_path_size);
        module.allocation_base = region.allocation_base;
        // A path cut to fit comes back with the buffer's size as its length, one more than it
        // has.
        module.length = length == module_path_size ? length - 1 : length;
    }
    if (module.length == 0)
        return;
    text += " in ";
    text.append(module.path, module.length);
}

// The frame's description, appended: the one piece behind both to_string functions.
void append_description(std::string& text, const frame& f, module_path& module) {
    const std::string name = f.name();
    if (name.empty())
        append_address(text, f.address());
    else
        text += name;
    append_module(text, f.address(), module);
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
    module_path module;
    for (unsigned int i = 0; i < count; ++i) {
        if (i < 10)
            text += ' ';
        const auto index_text = lexical_cast<array<char, index_text_size>>(i);
        text += index_text.data();
        text += "# ";
        append_description(text, frames[i], module);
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
    detail::module_path module;
    detail::append_description(text, f, module);
    return text;
}

}  // namespace veltra::stacktrace
