// The locale facet that writes month names, weekday names, special-value names and separators
// to an output iterator. date_names_put is what formatting code looks up in a locale;
// all_date_names_put is the facet filled with name tables that it refers to but does not own.
#ifndef VELTRA_DATE_TIME_DATE_NAMES_PUT_HPP
#define VELTRA_DATE_TIME_DATE_NAMES_PUT_HPP

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <locale>

#include "veltra/date_time/config.hpp"
#include "veltra/date_time/date_defs.hpp"
#include "veltra/date_time/special_defs.hpp"

namespace veltra::date_time {

// The facet's interface. Each write_ operation writes the characters of one name through the
// iterator, one after the other, and nothing else; a failed write shows in the iterator's own
// failure flag (for std::ostreambuf_iterator: a null stream buffer or one refusing a
// character), never as an exception of the facet. Index arguments are not checked.
// Facets are immutable: any number of threads may write through one, each with its own iterator.
template <class Config, class CharT, class OutputIterator = std::ostreambuf_iterator<CharT>>
class date_names_put : public std::locale::facet {
  public:
    using char_type = CharT;
    using iter_type = OutputIterator;

    // The facet's identity in a locale: one per character type in the process, so it has
    // default visibility and a program's use_facet finds a facet the library installed. (A DLL
    // exports the identities of its own instantiations instead: see greg_facet.hpp.)
    static VELTRA_DATE_TIME_FACET_ID std::locale::id id;

    ~date_names_put() override = default;

    // Month 1 to 12, or 13 for the name of an invalid month.
    virtual void write_month_short(iter_type& it, months_of_year month) const = 0;
    virtual void write_month_long(iter_type& it, months_of_year month) const = 0;
    virtual void write_special_value(iter_type& it, special_values value) const = 0;
    virtual void write_weekday_short(iter_type& it, weekdays weekday) const = 0;
    virtual void write_weekday_long(iter_type& it, weekdays weekday) const = 0;
    virtual bool has_separators() const = 0;
    // "-", whatever separator the facet holds.
    virtual void write_fixed_separator(iter_type& it) const = 0;
    virtual void write_separator(iter_type& it) const = 0;
    virtual void write_other_separator(iter_type& it) const = 0;
    // Two settings that the date formatting consulting the facet gives meaning to.
    virtual std::int32_t first_setting() const = 0;
    virtual std::int32_t second_setting() const = 0;

  protected:
    // Reference count 0: the locale that receives the facet owns it.
    date_names_put() : std::locale::facet(0) {}
};

template <class Config, class CharT, class OutputIterator>
std::locale::id date_names_put<Config, CharT, OutputIterator>::id;

template <class Config, class CharT, class OutputIterator = std::ostreambuf_iterator<CharT>>
class all_date_names_put : public date_names_put<Config, CharT, OutputIterator> {
  public:
    using iter_type = OutputIterator;
    template <std::size_t N>
    using name_table = const CharT* const[N];

    // Refers to the tables, which must outlive the facet: month abbreviations and names (13
    // each, January first, the last naming an invalid month), special-value names (6, in the
    // order of special_values), weekday abbreviations and names (7 each, Sunday first).
    // The separator is written by write_separator and write_other_separator.
    all_date_names_put(const name_table<13>& month_short_names,
                       const name_table<13>& month_long_names,
                       const name_table<6>& special_value_names,
                       const name_table<7>& weekday_short_names,
                       const name_table<7>& weekday_long_names, CharT separator,
                       std::int32_t first_setting, std::int32_t second_setting)
        : month_short_names_(&month_short_names),
          month_long_names_(&month_long_names),
          special_value_names_(&special_value_names),
          weekday_short_names_(&weekday_short_names),
          weekday_long_names_(&weekday_long_names),
          separator_{separator, CharT()},
          first_setting_(first_setting),
          second_setting_(second_setting) {}
    ~all_date_names_put() override = default;

    void write_month_short(iter_type& it, months_of_year month) const override {
        put_string(it, (*month_short_names_)[month - 1]);
    }
    void write_month_long(iter_type& it, months_of_year month) const override {
        put_string(it, (*month_long_names_)[month - 1]);
    }
    void write_special_value(iter_type& it, special_values value) const override {
        put_string(it, (*special_value_names_)[value]);
    }
    void write_weekday_short(iter_type& it, weekdays weekday) const override {
        put_string(it, (*weekday_short_names_)[weekday]);
    }
    void write_weekday_long(iter_type& it, weekdays weekday) const override {
        put_string(it, (*weekday_long_names_)[weekday]);
    }
    bool has_separators() const override { return true; }
    void write_fixed_separator(iter_type& it) const override { put_string(it, fixed_separator); }
    void write_separator(iter_type& it) const override { put_string(it, separator_); }
    void write_other_separator(iter_type& it) const override { put_string(it, separator_); }
    std::int32_t first_setting() const override { return first_setting_; }
    std::int32_t second_setting() const override { return second_setting_; }

  private:
    static constexpr CharT fixed_separator[2] = {CharT('-'), CharT()};

    static void put_string(iter_type& it, const CharT* text) {
        for (; *text != CharT(); ++text) {
            *it = *text;
            ++it;
        }
    }

    const name_table<13>* month_short_names_;
    const name_table<13>* month_long_names_;
    const name_table<6>* special_value_names_;
    const name_table<7>* weekday_short_names_;
    const name_table<7>* weekday_long_names_;
    CharT separator_[2];
    std::int32_t first_setting_;
    std::int32_t second_setting_;
};

}  // namespace veltra::date_time

#endif  // VELTRA_DATE_TIME_DATE_NAMES_PUT_HPP
