// Fuzz target for the stack-trace text of arbitrary addresses: addresses from the input (any
// value: unmapped, kernel-half, inside this program and its libraries) and real code addresses,
// repeated up to a trace of over a thousand frames, formatted under the classic locale or under
// a process-wide locale with an arbitrary digit grouping and separator. Checked line by line:
// the blank before indexes below 10, the index grouped as the locale says (up to a NUL
// separator, which ends the terminated index text), "# ", the address as "0x" and upper-case
// digits, at most " in " and a non-empty path, the line feed; a frame's own text is the same
// description.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <string>
#include <vector>

#include "veltra/stacktrace/frame.hpp"

namespace {

namespace stacktrace = veltra::stacktrace;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "stack-trace fuzz check failed: %s\n", what);
    std::abort();
}
void check(bool condition, const char* what) {
    if (!condition)
        fail(what);
}

class grouping_punctuation final : public std::numpunct<char> {
  public:
    grouping_punctuation(std::string grouping, char separator)
        : grouping_(std::move(grouping)), separator_(separator) {}

  protected:
    std::string do_grouping() const override { return grouping_; }
    char do_thousands_sep() const override { return separator_; }

  private:
    std::string grouping_;
    char separator_;
};

// The index text as the grouping rules read: groups counted from the right, the last group size
// repeating, a non-positive size ending the grouping (an empty grouping or a non-positive first
// group: plain digits).
std::string grouped(unsigned value, const std::string& grouping, char separator) {
    const std::string digits = std::to_string(value);
    std::string text;
    std::size_t group = 0;
    int left = grouping.empty() || grouping[0] <= 0 ? -1 : grouping[0];
    for (std::size_t i = digits.size(); i-- > 0;) {
        text.insert(text.begin(), digits[i]);
        if (i > 0 && left > 0 && --left == 0) {
            text.insert(text.begin(), separator);
            if (group + 1 < grouping.size())
                ++group;
            left = grouping[group] > 0 ? grouping[group] : -1;
        }
    }
    return text;
}

std::string address_text(const void* address) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    const auto value = reinterpret_cast<std::uintptr_t>(address);
    for (int shift = 8 * sizeof value - 4; shift >= 0; shift -= 4)
        text += digits[(value >> shift) & 0xF];
    return text;
}

// A frame's description: its address text, then nothing or " in " and a path.
void check_description(const std::string& text, const void* address) {
    const std::string expected = address_text(address);
    check(text.compare(0, expected.size(), expected) == 0, "description: wrong address text");
    const std::string rest = text.substr(expected.size());
    check(rest.empty() || (rest.size() > 4 && rest.compare(0, 4, " in ") == 0),
          "description: neither alone nor followed by \" in \" and a path");
    check(rest.find('\n') == std::string::npos, "description: a line feed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool grouping_locale = input.ConsumeBool();
    const std::string grouping = input.ConsumeRandomLengthString(8);
    const char separator = input.ConsumeIntegral<char>();
    const unsigned count = input.ConsumeBool() ? input.ConsumeIntegralInRange<unsigned>(0, 12)
                                               : input.ConsumeIntegralInRange<unsigned>(0, 1200);
    std::vector<const void*> addresses = {
        reinterpret_cast<const void*>(&LLVMFuzzerTestOneInput),
        reinterpret_cast<const void*>(&std::abort),
        reinterpret_cast<const void*>(&stacktrace::detail::this_thread_frames::collect)};
    while (input.remaining_bytes() >= sizeof(std::uintptr_t) && addresses.size() < 64)
        addresses.push_back(reinterpret_cast<const void*>(input.ConsumeIntegral<std::uintptr_t>()));
    std::vector<stacktrace::frame> frames;
    for (unsigned i = 0; i < count; ++i)
        frames.emplace_back(addresses[(i * 7 + count) % addresses.size()]);

    if (grouping_locale)
        std::locale::global(
            std::locale(std::locale::classic(), new grouping_punctuation(grouping, separator)));
    const std::string trace = stacktrace::detail::to_string(frames.data(), count);
    std::locale::global(std::locale::classic());

    // The separator may be any character, a line feed included, so lines are read by their
    // expected lengths.
    std::size_t at = 0;
    for (unsigned i = 0; i < count; ++i) {
        std::string prefix = i < 10 ? " " : "";
        // The index text is a terminated string: a NUL separator ends it.
        const std::string index =
            grouping_locale ? grouped(i, grouping, separator) : std::to_string(i);
        prefix += index.substr(0, index.find('\0'));
        prefix += "# ";
        check(trace.compare(at, prefix.size(), prefix) == 0, "trace: wrong index text");
        at += prefix.size();
        const std::string description = stacktrace::to_string(frames[i]);
        check_description(description, frames[i].address());
        check(trace.compare(at, description.size(), description) == 0,
              "trace: a line differs from the frame's own text");
        at += description.size();
        check(at < trace.size() && trace[at] == '\n', "trace: a line without its line feed");
        ++at;
    }
    check(at == trace.size(), "trace: text after the last line");
    return 0;
}
