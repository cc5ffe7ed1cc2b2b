// A value that is range-checked whenever a number is stored into it. The policy fixes the value
// type, the inclusive bounds and what a violation does; simple_exception_policy throws its
// exception type through throw_wrapped.
#ifndef VELTRA_CONSTRAINED_VALUE_HPP
#define VELTRA_CONSTRAINED_VALUE_HPP

#include "veltra/exception.hpp"

namespace veltra::CV {

// Bounds min_value..max_value (inclusive) on a V; a violation throws a default-constructed E
// (a class derived from std::exception) through throw_wrapped.
template <class V, V min_value, V max_value, class E>
class simple_exception_policy {
  public:
    using value_type = V;

    static constexpr value_type min() { return min_value; }
    static constexpr value_type max() { return max_value; }
    [[noreturn]] static void on_error() { throw_wrapped(E()); }
};

// One value of the policy's type, always within the policy's bounds. Storing a number outside
// them throws the policy's exception and leaves a stored value unchanged; copying a
// constrained_value needs no check. The members are defined outside the class, not inline: a
// library that instantiates the template explicitly with its export mark exports them then, on
// Windows too (MinGW's compiler exports no inline member of an explicit instantiation).
template <class Policy>
class constrained_value {
  public:
    using value_type = typename Policy::value_type;

    constrained_value(value_type value);
    constrained_value& operator=(value_type value);

    static value_type min();
    static value_type max();

    operator value_type() const;

  protected:
    value_type value_;

  private:
    void assign(value_type value);
};

template <class Policy>
constrained_value<Policy>::constrained_value(value_type value) {
    assign(value);
}

template <class Policy>
constrained_value<Policy>& constrained_value<Policy>::operator=(value_type value) {
    assign(value);
    return *this;
}

template <class Policy>
typename constrained_value<Policy>::value_type constrained_value<Policy>::min() {
    return Policy::min();
}

template <class Policy>
typename constrained_value<Policy>::value_type constrained_value<Policy>::max() {
    return Policy::max();
}

template <class Policy>
constrained_value<Policy>::operator value_type() const {
    return value_;
}

template <class Policy>
void constrained_value<Policy>::assign(value_type value) {
    if (value < Policy::min() || value > Policy::max()) [[unlikely]]
        Policy::on_error();
    value_ = value;
}

}  // namespace veltra::CV

#endif  // VELTRA_CONSTRAINED_VALUE_HPP
