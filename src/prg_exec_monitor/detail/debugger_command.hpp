// The command line of the system's debugger, built from its registry template.
#ifndef VELTRA_PRG_EXEC_MONITOR_DETAIL_DEBUGGER_COMMAND_HPP
#define VELTRA_PRG_EXEC_MONITOR_DETAIL_DEBUGGER_COMMAND_HPP

#include <cstddef>
#include <cstdint>

namespace veltra::detail {

inline constexpr std::size_t debugger_command_size = 200;

// Fills the template `text` into `command`: its first integer placeholder (%d, %i or %u, with an
// optional l) receives `process_id`, its second `event`, each in decimal; a third placeholder,
// %p (the address of the just-in-time debugging information, which Visual Studio's debugger
// takes), receives 0, in hexadecimal digits as wide as a pointer; %% gives %. Nothing else is
// read. False, with `command` unusable, when the template has any other conversion, %p before
// the second integer or a fourth placeholder, or when the result and its terminator do not
// fit. Signal-safe.
bool expand_debugger_command(char const* text, std::uintptr_t process_id, std::uintptr_t event,
                             char (&command)[debugger_command_size]) noexcept;

}  // namespace veltra::detail

#endif  // VELTRA_PRG_EXEC_MONITOR_DETAIL_DEBUGGER_COMMAND_HPP
