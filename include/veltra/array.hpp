// A fixed-size array whose debug variants check every index.
#ifndef VELTRA_ARRAY_HPP
#define VELTRA_ARRAY_HPP

#include <cstddef>

#include "veltra/assert.hpp"

namespace veltra {

template <class T, std::size_t N>
struct array {
    T elems[N];

    using value_type = T;
    using size_type = std::size_t;

    // The assertion text is part of the report: keep it exactly as written.
    // clang-format off
    constexpr T& operator[](size_type i) {
        VELTRA_ASSERT((i < N)&&("out of range"));
        return elems[i];
    }
    constexpr const T& operator[](size_type i) const {
        VELTRA_ASSERT((i < N)&&("out of range"));
        return elems[i];
    }
    // clang-format on
    constexpr T* data() { return elems; }
    constexpr const T* data() const { return elems; }
    constexpr T* begin() { return elems; }
    constexpr T* end() { return elems + N; }
    constexpr const T* begin() const { return elems; }
    constexpr const T* end() const { return elems + N; }
    static constexpr size_type size() { return N; }
};

}  // namespace veltra

#endif  // VELTRA_ARRAY_HPP
