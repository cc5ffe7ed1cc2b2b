// Tidying of a system message text, kept apart so that tests can feed it any text.
#ifndef VELTRA_SYSTEM_DETAIL_MESSAGE_TEXT_HPP
#define VELTRA_SYSTEM_DETAIL_MESSAGE_TEXT_HPP

#include <string>

namespace veltra::system::detail {

// Drops every trailing line feed and carriage return, then at most one trailing full stop.
inline std::string tidy_system_message(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

}  // namespace veltra::system::detail

#endif  // VELTRA_SYSTEM_DETAIL_MESSAGE_TEXT_HPP
