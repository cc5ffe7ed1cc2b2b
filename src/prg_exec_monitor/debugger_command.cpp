// The safe template expansion of the debugger's command line: only the system's placeholders,
// never past the command buffer.
#include "prg_exec_monitor/detail/debugger_command.hpp"

#include <iterator>

namespace veltra::detail {
namespace {

class command_writer {
  public:
    explicit command_writer(char (&command)[debugger_command_size]) noexcept : command_(command) {}

    // False once the text and a terminator no longer fit.
    bool put(char c) noexcept {
        if (length_ + 1 >= debugger_command_size)
            return false;
        command_[length_++] = c;
        return true;
    }
    bool put_decimal(std::uintptr_t value) noexcept {
        char digits[3 * sizeof value];
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count != 0)
            if (!put(digits[--count]))
                return false;
        return true;
    }
    // As the system's printf writes %p: upper-case digits, as many as a pointer has.
    bool put_pointer(std::uintptr_t value) noexcept {
        for (int shift = static_cast<int>(8 * sizeof value) - 4; shift >= 0; shift -= 4)
            if (!put("0123456789ABCDEF"[(value >> shift) & 0xF]))
                return false;
        return true;
    }
    void terminate() noexcept { command_[length_] = '\0'; }

  private:
    char (&command_)[debugger_command_size];
    std::size_t length_ = 0;
};

}  // namespace

bool expand_debugger_command(char const* text, std::uintptr_t process_id, std::uintptr_t event,
                             char (&command)[debugger_command_size]) noexcept {
    const std::uintptr_t values[] = {process_id, event};
    // The debugger is started here, not by the system's dispatch: no exception record to hand over.
    constexpr std::uintptr_t debug_information = 0;
    std::size_t used = 0;
    command_writer writer(command);
    for (char const* at = text; *at != '\0'; ++at) {
        if (*at != '%') {
            if (!writer.put(*at))
                return false;
            continue;
        }
        ++at;
        if (*at == '%') {
            if (!writer.put('%'))
                return false;
            continue;
        }
        if (*at == 'p' && used == std::size(values)) {
            if (!writer.put_pointer(debug_information))
                return false;
            ++used;
            continue;
        }
        if (*at == 'l')
            ++at;
        if ((*at != 'd' && *at != 'i' && *at != 'u') || used >= std::size(values))
            return false;
        if (!writer.put_decimal(values[used++]))
            return false;
    }
    writer.terminate();
    return true;
}

}  // namespace veltra::detail
