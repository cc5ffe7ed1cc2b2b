// A type-erased callable. Calling an empty one throws bad_function_call through
// throw_wrapped.
#ifndef VELTRA_FUNCTION_HPP
#define VELTRA_FUNCTION_HPP

#include <functional>
#include <stdexcept>
#include <utility>

#include "veltra/config.hpp"
#include "veltra/exception.hpp"

namespace veltra {

// Keeps a callable of a given signature in a std::function and forwards calls to it, testing for
// an empty target first so that the failure is this exception and not the standard library's.
class VELTRA_EXCEPTION_TYPE bad_function_call : public std::runtime_error {
  public:
    bad_function_call() : std::runtime_error("call to empty veltra::function") {}
};

template <class Signature>
class function;

template <class R, class... Args>
class function<R(Args...)> {
  public:
    function() noexcept = default;
    // A null function pointer or an empty std::function leaves the target empty, so the error
    // comes at the call, not here.
    template <class F>
    function(F f) : target_(std::move(f)) {}

    R operator()(Args... args) const {
        // Without this test std::function would throw std::bad_function_call, which is no
        // std::runtime_error and would slip past handlers for the type above.
        if (!target_) [[unlikely]]
            throw_wrapped(bad_function_call());
        // By-value arguments are moved on to the target; lvalue references stay lvalues.
        return target_(std::forward<Args>(args)...);
    }
    bool empty() const noexcept { return !target_; }
    explicit operator bool() const noexcept { return static_cast<bool>(target_); }

  private:
    std::function<R(Args...)> target_;
};

}  // namespace veltra

#endif  // VELTRA_FUNCTION_HPP
