// The lexical conversion of unsigned numbers into fixed character arrays.
#include <gtest/gtest.h>

#include <cstdint>
#include <locale>
#include <string>

#include "veltra/lexical_cast.hpp"

namespace veltra {
namespace {

using text_40 = array<char, 40>;
using text_1 = array<char, 1>;
using text_3 = array<char, 3>;
using text_4 = array<char, 4>;
using text_5 = array<char, 5>;

// Sets the global locale to one with the given digit grouping and separator; restores it.
class LexicalCast : public testing::Test {
  protected:
    // Group sizes are the char values of grouping_, read from the rightmost digits leftwards, and
    // the last size repeats for the digits that remain.
    struct punctuation : std::numpunct<char> {
        punctuation(std::string grouping, char separator)
            : grouping_(std::move(grouping)), separator_(separator) {}
        char do_thousands_sep() const override { return separator_; }
        std::string do_grouping() const override { return grouping_; }
        std::string grouping_;
        char separator_;
    };
    // Replaces only the numeric punctuation of the classic locale. The new locale owns the facet
    // and deletes it with its last reference, so nothing here may delete it. The setting is
    // process-wide and lasts until the next call or TearDown.
    void use_grouping(const std::string& grouping, char separator) {
        std::locale::global(
            std::locale(std::locale::classic(), new punctuation(grouping, separator)));
    }
    void TearDown() override { std::locale::global(previous_); }

    // The initializer does two jobs: global() installs the classic locale before the test body
    // runs and returns the one it replaced, which TearDown puts back.
    std::locale previous_ = std::locale::global(std::locale::classic());
};

TEST_F(LexicalCast, ClassicLocaleGivesPlainDigits) {
    EXPECT_STREQ(lexical_cast<text_40>(0u).data(), "0");
    EXPECT_STREQ(lexical_cast<text_40>(7u).data(), "7");
    EXPECT_STREQ(lexical_cast<text_40>(1234567u).data(), "1234567");
    EXPECT_STREQ(lexical_cast<text_40>(4294967295u).data(), "4294967295");
    EXPECT_STREQ(lexical_cast<text_40>(UINT64_MAX).data(), "18446744073709551615");
}

TEST_F(LexicalCast, OtherLocalesGroupAsTheirPunctuationSays) {
    using namespace std::string_literals;
    // With "\1\2", 1234567 is cut from the right into 7, then 56, 34 and 12, as the 2 repeats.
    // Groupings that hold a zero byte need the s suffix: built from a plain literal, the string
    // would end before that byte and the case would test another grouping.
    const struct {
        std::string grouping;
        char separator;
        std::uint64_t value;
        const char* text;
    } cases[] = {
        {"\3", ',', 0, "0"},
        {"\3", ',', 999, "999"},
        {"\3", ',', 1000, "1,000"},
        {"\3", '.', 1234567, "1.234.567"},
        {"\1\2", ',', 1234567, "12,34,56,7"},
        {"\2\0"s, ' ', 1234567, "12345 67"},   // a later group of 0 means no more separators
        {"\2\xff", ' ', 1234567, "12345 67"},  // so does a negative one
        {"", ',', 1234567, "1234567"},         // no grouping
        {"\0"s, ',', 1234567, "1234567"},      // a first group of 0
        {"\xff", ',', 1234567, "1234567"},     // a negative first group
        {"\x7f", ',', 1234567, "1234567"},     // a group longer than any number
        {"\1", ',', UINT64_MAX, "1,8,4,4,6,7,4,4,0,7,3,7,0,9,5,5,1,6,1,5"},  // 39 characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        use_grouping(c.grouping, c.separator);
        // The longest case fills the array exactly: 20 digits, 19 separators and the terminator
        // make 40.
        EXPECT_STREQ(lexical_cast<text_40>(c.value).data(), c.text);
    }
}

TEST_F(LexicalCast, TextThatDoesNotFitThrowsWrappedBadLexicalCast) {
    // The terminator counts: 123 takes four characters, so text_4 is the smallest array that holds
    // it.
    EXPECT_STREQ(lexical_cast<text_4>(123u).data(), "123");
    EXPECT_THROW(lexical_cast<text_3>(123u), bad_lexical_cast);
    EXPECT_THROW(lexical_cast<text_3>(123u), std::bad_cast);
    EXPECT_THROW(lexical_cast<text_3>(123u), veltra::exception);
    use_grouping("\3", ',');
    // The separator counts too: 1000 would just fit in five characters with its terminator, but
    // "1,000" needs six.
    EXPECT_THROW(lexical_cast<text_5>(1000u), bad_lexical_cast);
    try {
        lexical_cast<text_1>(0u);
        // Without this line a conversion that threw nothing would pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(),
                     "bad lexical cast: source type value could not be interpreted as target");
    }
}

}  // namespace
}  // namespace veltra
