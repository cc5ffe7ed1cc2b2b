/*
 * Checks the expansion of a debugger command template with a process id and an event handle into a
 * fixed buffer of 200 characters. At most two decimal placeholders are filled, in that order, and
 * a pointer placeholder is accepted only as the third, where it becomes zeros. Any other
 * conversion, or a result that does not fit with its terminator, makes the expansion fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "prg_exec_monitor/detail/debugger_command.hpp"

namespace veltra::detail {
namespace {

TEST(PrgExecMonitorDebuggerCommand, FillsOnlyTheSystemsPlaceholders) {
    // With the terminator, 199 characters fill the buffer exactly; the row with one more must
    // fail.
    const std::string long_text(199, 'x');
    // A null pointer is written with two hexadecimal digits per byte, so 16 zeros where pointers
    // have 8 bytes.
    const std::string no_address(2 * sizeof(void*), '0');
    const struct {
        std::string text;
        bool expanded;
        std::string command;
    } cases[] = {
        {"\"C:\\dbg.exe\" -p %ld -e %ld", true, "\"C:\\dbg.exe\" -p 4242 -e 17"},
        {"dbg %d %u", true, "dbg 4242 17"},
        {"dbg %i", true, "dbg 4242"},
        {"dbg", true, "dbg"},
        {"100%% %lu", true, "100% 4242"},
        {long_text, true, long_text},
        {long_text + "x", false, ""},                 // no room for the terminator
        {std::string(195, 'y') + " %ld", false, ""},  // the expansion does not fit
        {"dbg %s", false, ""},
        {"dbg %x", false, ""},
        {"dbg %5d", false, ""},
        {"dbg %lld", false, ""},
        {"dbg %n", false, ""},
        {"\"C:\\vsjitdebugger.exe\" -p %ld -e %ld -j 0x%p", true,
         "\"C:\\vsjitdebugger.exe\" -p 4242 -e 17 -j 0x" + no_address},
        {"dbg %ld %ld %ld", false, ""},
        {"dbg %p", false, ""},
        {"dbg %ld %p", false, ""},
        {"dbg %ld %ld %lp", false, ""},
        {"dbg %ld %ld %p %p", false, ""},
        {"dbg %ld %ld %p %ld", false, ""},
        {"dbg %", false, ""},
        {"dbg %l", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The extra byte behind the buffer holds a '#' as a sentinel. In the row with 195 letters,
        // the space and "4242" bring the text to 200 characters, so its terminator would land on
        // that byte.
        char command[debugger_command_size + 1];
        std::memset(command, '#', sizeof command);
        const bool expanded = expand_debugger_command(c.text.c_str(), 4242, 17,
                                                      reinterpret_cast<char(&)[200]>(command));
        EXPECT_EQ(expanded, c.expanded);
        EXPECT_EQ(command[debugger_command_size], '#');  // never written past the buffer
        if (c.expanded) {
            EXPECT_EQ(std::string(command), c.command);
        }
    }
}

TEST(PrgExecMonitorDebuggerCommand, WritesWholeNumbers) {
    char command[debugger_command_size];
    // The largest value checks that the whole pointer width is written, even where long has only
    // 32 bits.
    ASSERT_TRUE(expand_debugger_command("%lu %lu", 0, UINTPTR_MAX, command));
    EXPECT_EQ(std::string(command), "0 " + std::to_string(UINTPTR_MAX));
}

}  // namespace
}  // namespace veltra::detail
