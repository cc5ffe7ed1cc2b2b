// The thrown-exception wrapper. The suite never throws its error and range exceptions directly:
// throw_wrapped(e) throws a copy of e that can also be caught as veltra::exception (origin and
// attached information) and as exception_detail::clone_base (copy now, throw again later).
#ifndef VELTRA_EXCEPTION_HPP
#define VELTRA_EXCEPTION_HPP

#include <exception>
#include <utility>

#include "veltra/config.hpp"

namespace veltra {
namespace exception_detail {

// Information attached to an exception. The suite never creates one; the wrapper only shares,
// deep-copies and releases it.
class info_store;

class VELTRA_EXCEPTION_TYPE info_store_ptr {
  public:
    info_store_ptr() noexcept = default;
    explicit info_store_ptr(info_store* store) noexcept;  // adopts one reference
    info_store_ptr(const info_store_ptr& other) noexcept;
    info_store_ptr& operator=(info_store_ptr other) noexcept {
        std::swap(store_, other.store_);
        return *this;
    }
    ~info_store_ptr();

    info_store* get() const noexcept { return store_; }
    explicit operator bool() const noexcept { return store_ != nullptr; }

  private:
    info_store* store_ = nullptr;
};

class VELTRA_EXCEPTION_TYPE info_store {
  public:
    virtual void add_ref() const noexcept = 0;
    // Drops a reference; true when it was the last one and the store is gone.
    virtual bool release() const noexcept = 0;
    virtual info_store_ptr deep_copy() const = 0;

  protected:
    ~info_store() = default;
};

inline info_store_ptr::info_store_ptr(info_store* store) noexcept : store_(store) {}
inline info_store_ptr::info_store_ptr(const info_store_ptr& other) noexcept : store_(other.store_) {
    if (store_ != nullptr)
        store_->add_ref();
}
inline info_store_ptr::~info_store_ptr() {
    if (store_ != nullptr && store_->release())
        store_ = nullptr;
}

class VELTRA_EXCEPTION_TYPE clone_base {
  public:
    virtual const clone_base* duplicate() const = 0;
    [[noreturn]] virtual void raise_copy() const = 0;
    virtual ~clone_base() noexcept = default;
};

template <class T>
class clone_impl;

}  // namespace exception_detail

// The suite's exception base: origin function, file and line, and optional attached
// information. Only ever a base.
class VELTRA_EXCEPTION_TYPE exception {
  public:
    const char* origin_function() const noexcept { return origin_function_; }
    const char* origin_file() const noexcept { return origin_file_; }
    int origin_line() const noexcept { return origin_line_; }

  protected:
    exception() noexcept = default;
    exception(const exception&) noexcept = default;
    exception& operator=(const exception&) noexcept = default;
    virtual ~exception() noexcept = 0;

  private:
    template <class>
    friend class exception_detail::clone_impl;

    exception_detail::info_store_ptr attached_info_;
    const char* origin_function_ = nullptr;
    const char* origin_file_ = nullptr;
    int origin_line_ = -1;
};

inline exception::~exception() noexcept = default;

namespace exception_detail {

// A copy of the thrown T with an empty veltra::exception part.
template <class T>
class VELTRA_EXCEPTION_TYPE error_info_injector : public T, public veltra::exception {
  public:
    explicit error_info_injector(const T& x) : T(x) {}
    error_info_injector(const error_info_injector&) = default;
    ~error_info_injector() noexcept override = default;
};

template <class T>
class VELTRA_EXCEPTION_TYPE clone_impl : public T, public virtual clone_base {
    struct deep_tag {};

    // Deep construction: the copy gets its own copy of any attached information.
    clone_impl(const clone_impl& source, deep_tag) : clone_impl(static_cast<const T&>(source)) {}

  public:
    explicit clone_impl(const T& source) : T(source) {
        const veltra::exception& from = source;
        veltra::exception& to = *this;
        info_store_ptr held;
        if (from.attached_info_)
            held = from.attached_info_.get()->deep_copy();
        to.origin_file_ = from.origin_file_;
        to.origin_line_ = from.origin_line_;
        to.origin_function_ = from.origin_function_;
        to.attached_info_ = held;
    }
    clone_impl(const clone_impl&) = default;
    ~clone_impl() noexcept override = default;

    const clone_base* duplicate() const override { return new clone_impl(*this, deep_tag()); }
    [[noreturn]] void raise_copy() const override { throw *this; }
};

}  // namespace exception_detail

// Throws a wrapper around a copy of e. E derives from std::exception.
template <class E>
[[noreturn]] void throw_wrapped(const E& e) {
    throw exception_detail::clone_impl<exception_detail::error_info_injector<E>>(
        exception_detail::error_info_injector<E>(e));
}

}  // namespace veltra

#endif  // VELTRA_EXCEPTION_HPP
