/*
 * Checks the date-name facet for char and wchar_t: the characters it writes, how it reports a
 * failed write and who owns it once a locale holds it. The table slot_cases gives each operation
 * its first index and its texts, write_slot turns an operation and an index into a member call,
 * and written() collects the output of one such call. Tests that don't compare every name walk the
 * same table with the first index of each row. The last test arms the program-wide allocation
 * countdown, so nothing may allocate between arming it and the call under test.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>

#include "date_time/allocation_failure.hpp"
#include "veltra/gregorian/greg_facet.hpp"

namespace veltra::gregorian {
namespace {

// Converts character by character, which suffices for the plain ASCII names used here. The length
// excludes the terminator, so "Jan" gives three characters in either width.
template <class CharT>
std::basic_string<CharT> text_of(const char* narrow) {
    return std::basic_string<CharT>(narrow, narrow + std::char_traits<char>::length(narrow));
}

// Lets a table row hold an operation as data. Traces print it as a number, so a failure traced as
// 2 concerns special_value.
enum class slot {
    month_short,
    month_long,
    special_value,
    weekday_short,
    weekday_long,
    fixed_separator,
    separator,
    other_separator
};

// Every put operation with every index it takes, and what it writes.
const struct {
    slot operation;
    // The text at position k belongs to index first_index + k: months start at 1, so the
    // thirteenth text, "NAM", is asked for as 13.
    int first_index;
    std::initializer_list<const char*> texts;
} slot_cases[] = {
    {slot::month_short,
     1,
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", "NAM"}},
    {slot::month_long,
     1,
     {"January", "February", "March", "April", "May", "June", "July", "August", "September",
      "October", "November", "December", "NotAMonth"}},
    {slot::special_value,
     0,
     {"not-a-date-time", "-infinity", "+infinity", "min_date_time", "max_date_time",
      "not_special"}},
    {slot::weekday_short, 0, {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
    {slot::weekday_long,
     0,
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}},
    {slot::fixed_separator, 0, {"-"}},
    {slot::separator, 0, {"-"}},
    {slot::other_separator, 0, {"-"}},
};

// The iterator is taken by reference so that a failure during the write is still visible to the
// caller through failed().
template <class CharT>
void write_slot(const greg_date_names_put<CharT>& facet, std::ostreambuf_iterator<CharT>& it,
                slot operation, int index) {
    switch (operation) {
        case slot::month_short:
            return facet.write_month_short(it, static_cast<date_time::months_of_year>(index));
        case slot::month_long:
            return facet.write_month_long(it, static_cast<date_time::months_of_year>(index));
        case slot::special_value:
            return facet.write_special_value(it, static_cast<date_time::special_values>(index));
        case slot::weekday_short:
            return facet.write_weekday_short(it, static_cast<date_time::weekdays>(index));
        case slot::weekday_long:
            return facet.write_weekday_long(it, static_cast<date_time::weekdays>(index));
        // The three separator operations take no value, so index is ignored here and their rows
        // hold a single text.
        case slot::fixed_separator:
            return facet.write_fixed_separator(it);
        case slot::separator:
            return facet.write_separator(it);
        case slot::other_separator:
            return facet.write_other_separator(it);
    }
}

// A stream buffer that takes `capacity` characters and refuses the rest.
template <class CharT>
class short_buffer : public std::basic_streambuf<CharT> {
  public:
    using traits = std::char_traits<CharT>;
    explicit short_buffer(std::size_t capacity) : capacity_(capacity) {}
    std::basic_string<CharT> text;

  protected:
    // No put area is ever set, so each character put into the buffer comes through here and none
    // can bypass the capacity check.
    typename traits::int_type overflow(typename traits::int_type c) override {
        // Returning eof is what makes an ostreambuf_iterator report failure. With a capacity of 3,
        // the fourth character finds size() == 3 and is refused.
        if (traits::eq_int_type(c, traits::eof()) || text.size() == capacity_)
            return traits::eof();
        text.push_back(traits::to_char_type(c));
        return c;
    }

  private:
    std::size_t capacity_;
};

template <class CharT>
class GregFacet : public ::testing::Test {
  protected:
    using facet_type = greg_date_names_put<CharT>;
    using iterator = std::ostreambuf_iterator<CharT>;

    // What one put operation of `facet` writes to a fresh stream.
    static std::basic_string<CharT> written(const facet_type& facet, slot operation, int index) {
        // A new stream for each call keeps the text of one operation apart from that of the one
        // before.
        std::basic_ostringstream<CharT> out;
        iterator it(out);
        write_slot(facet, it, operation, index);
        EXPECT_FALSE(it.failed());
        return out.str();
    }

    // Owned by the fixture and never put into a locale, which could otherwise delete it a second
    // time.
    const std::unique_ptr<greg_all_date_names_put<CharT>> facet_{create_facet_def(CharT('x'))};
};

using char_types = ::testing::Types<char, wchar_t>;
TYPED_TEST_SUITE(GregFacet, char_types);

TYPED_TEST(GregFacet, EverySlotWritesItsName) {
    for (const auto& c : slot_cases) {
        int index = c.first_index;
        for (const char* text : c.texts) {
            SCOPED_TRACE(text);
            SCOPED_TRACE(index);
            // The index advances in the expression that uses it, after both traces have recorded
            // it, so text and index stay in step: "Mar", the third text, is requested as 3.
            EXPECT_EQ(this->written(*this->facet_, c.operation, index++), text_of<TypeParam>(text));
        }
    }
}

TYPED_TEST(GregFacet, SeparatorsAndSettings) {
    EXPECT_TRUE(this->facet_->has_separators());
    EXPECT_EQ(this->facet_->first_setting(), 0);
    EXPECT_EQ(this->facet_->second_setting(), 1);
}

TYPED_TEST(GregFacet, ANullStreamBufferFailsTheIteratorWithoutRaising) {
    for (const auto& c : slot_cases) {
        SCOPED_TRACE(static_cast<int>(c.operation));
        typename TestFixture::iterator it(static_cast<std::basic_streambuf<TypeParam>*>(nullptr));
        // One index per row is enough, because without a buffer no name can be written, whichever
        // is chosen.
        EXPECT_NO_THROW(write_slot<TypeParam>(*this->facet_, it, c.operation, c.first_index));
        EXPECT_TRUE(it.failed());
    }
}

TYPED_TEST(GregFacet, ARefusedCharacterFailsTheIteratorAndStopsTheWrite) {
    // "January" has seven characters: the buffer stores "Jan" and refuses the 'u', which sets the
    // failed state of the iterator.
    short_buffer<TypeParam> buffer(3);
    typename TestFixture::iterator it(&buffer);
    EXPECT_NO_THROW(this->facet_->write_month_long(it, date_time::january));
    EXPECT_TRUE(it.failed());
    EXPECT_EQ(buffer.text, text_of<TypeParam>("Jan"));
}

TYPED_TEST(GregFacet, TheSelectingCharacterDoesNotMatter) {
    const std::unique_ptr<greg_all_date_names_put<TypeParam>> other(
        create_facet_def(TypeParam('\0')));
    for (const auto& c : slot_cases) {
        SCOPED_TRACE(static_cast<int>(c.operation));
        EXPECT_EQ(this->written(*other, c.operation, c.first_index),
                  this->written(*this->facet_, c.operation, c.first_index));
    }
    EXPECT_EQ(other->first_setting(), this->facet_->first_setting());
    EXPECT_EQ(other->second_setting(), this->facet_->second_setting());
}

TYPED_TEST(GregFacet, GenerateLocaleAddsTheFacetToACopy) {
    using facet_type = typename TestFixture::facet_type;
    std::locale plain = std::locale::classic();
    const std::locale with_names = generate_locale(plain, TypeParam('a'));
    EXPECT_FALSE(std::has_facet<facet_type>(plain));
    // An assertion, because use_facet below throws std::bad_cast when the facet is absent.
    ASSERT_TRUE(std::has_facet<facet_type>(with_names));
    // The reference stays valid only while some locale holding this facet exists; with_names does
    // so until the end of the test.
    const facet_type& installed = std::use_facet<facet_type>(with_names);
    // March is 3 because months count from 1, while Friday is 5 because weekdays count from 0 at
    // Sunday.
    EXPECT_EQ(this->written(installed, slot::month_long, 3), text_of<TypeParam>("March"));
    EXPECT_EQ(this->written(installed, slot::weekday_short, 5), text_of<TypeParam>("Fri"));

    // A locale that has the facet gets a new one in its copy; its own stays.
    std::locale again_from = with_names;
    const std::locale again = generate_locale(again_from, TypeParam('\0'));
    // Compares addresses, not contents: two facets that write the same names would still count as
    // different here.
    EXPECT_NE(&std::use_facet<facet_type>(again), &installed);
    EXPECT_EQ(&std::use_facet<facet_type>(with_names), &installed);
    EXPECT_EQ(this->written(std::use_facet<facet_type>(again), slot::month_short, 13),
              text_of<TypeParam>("NAM"));
}

TYPED_TEST(GregFacet, TheLocaleOwnsTheFacetAndNothingLeaksWhenAllocationFails) {
    std::locale plain = std::locale::classic();
    // Taken after plain exists, so that only what generate_locale leaves behind can change the
    // count.
    const long live = test::live_allocations();
    { const std::locale with_names = generate_locale(plain, TypeParam()); }
    // The locale has been destroyed at the end of its block, so an equal count means that the
    // facet went with it.
    EXPECT_EQ(test::live_allocations(), live);
    // Fail each allocation of generate_locale in turn, until it needs no more.
    for (unsigned failing = 0;; ++failing) {
        SCOPED_TRACE(failing);
        const long before = test::live_allocations();  // the trace itself allocates
        // Armed as the last step before the call, so the countdown counts the allocations of
        // generate_locale alone: 0 fails its first one, 1 lets one succeed and fails the second.
        test::fail_allocation(failing);
        try {
            const std::locale with_names = generate_locale(plain, TypeParam());
        } catch (const std::bad_alloc&) {
            // Throwing has already set the countdown back to -1, so the checks in this handler may
            // allocate freely.
            EXPECT_EQ(test::live_allocations(), before);
            // Ends the loop if the call keeps throwing however many allocations are let through.
            ASSERT_LT(failing, 100u);
            continue;
        }
        // Disarmed before anything else can allocate. A false result would mean that
        // generate_locale met the failed allocation and hid it.
        EXPECT_TRUE(test::disarm_allocation_failure());  // the failure was never reached
        EXPECT_EQ(test::live_allocations(), before);
        break;
    }
}

}  // namespace
}  // namespace veltra::gregorian
