// The safe template expansion of the debugger's command line: only the two integer
// placeholders, never past the command buffer.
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
    void terminate() noexcept { command_[length_] = '\0'; }

  private:
    char (&command_)[debugger_command_size];
    std::size_t length_ = 0;
};

}  // namespace

bool expand_debugger_command(char const* text, std::uintptr_t process_id, std::uintptr_t event,
                             char (&command)[debugger_command_size]) noexcept {
    const std::uintptr_t values[] = {process_id, event};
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
        if (*at == 'l')
            ++at;
        if ((*at != 'd' && *at != 'i' && *at != 'u') || used == std::size(values))
            return false;
        if (!writer.put_decimal(values[used++]))
            return false;
    }
    writer.terminate();
    return true;
}

}  // namespace veltra::detail
