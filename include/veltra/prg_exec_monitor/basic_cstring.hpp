// A non-owning character range, the text type of the execution monitor.
#ifndef VELTRA_PRG_EXEC_MONITOR_BASIC_CSTRING_HPP
#define VELTRA_PRG_EXEC_MONITOR_BASIC_CSTRING_HPP

#include <cstddef>
#include <string>
#include <type_traits>

namespace veltra::unit_test {

// The characters [begin(), end()) of a text owned by someone else, who keeps it alive. The
// range is not NUL-terminated by contract. Built from a NUL-terminated pointer it runs up to
// the terminator; a null pointer gives the empty range over a static empty string, so begin()
// is never null. Copying copies the two pointers.
template <class CharT>
class basic_cstring {
  public:
    using value_type = std::remove_const_t<CharT>;
    using pointer = CharT*;
    using size_type = std::size_t;

    basic_cstring() noexcept : begin_(null_string()), end_(begin_) {}
    basic_cstring(pointer text) noexcept
        : begin_(text != nullptr ? text : null_string()),
          end_(begin_ + std::char_traits<value_type>::length(begin_)) {}
    basic_cstring(pointer first, pointer last) noexcept : begin_(first), end_(last) {}

    pointer begin() const noexcept { return begin_; }
    pointer end() const noexcept { return end_; }
    size_type size() const noexcept { return static_cast<size_type>(end_ - begin_); }
    bool is_empty() const noexcept { return end_ == begin_; }

    // Equal when the lengths and the characters are equal: case-sensitive, no trimming. A
    // NUL-terminated text (a literal) compares through the pointer constructor.
    friend bool operator==(basic_cstring a, basic_cstring b) noexcept {
        return a.size() == b.size() &&
               std::char_traits<value_type>::compare(a.begin_, b.begin_, a.size()) == 0;
    }

  private:
    static pointer null_string() noexcept {
        static value_type empty[1] = {};
        return empty;
    }

    pointer begin_;
    pointer end_;
};

using const_string = basic_cstring<char const>;

}  // namespace veltra::unit_test

#endif  // VELTRA_PRG_EXEC_MONITOR_BASIC_CSTRING_HPP
