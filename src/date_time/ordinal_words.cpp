// The ordinal words first to fifth.
#include "veltra/date_time/ordinal_words.hpp"

namespace veltra::date_time {

const char* nth_as_str(int n) {
    static constexpr const char* words[] = {"out of range", "first",  "second",
                                            "third",        "fourth", "fifth"};
    return n >= 1 && n <= 5 ? words[n] : words[0];
}

}  // namespace veltra::date_time
