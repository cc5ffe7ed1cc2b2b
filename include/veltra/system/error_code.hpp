// Error categories, error codes, conditions, the system_error exception and the error-or-throw
// convention. Everything here is header-level except the two category accessors, which the
// error-reporting library exports (their categories' virtual operations live only there).
//
// Error-or-throw: an operation that can fail for an operating-system reason takes a trailing
// error_code&. Given throw_on_error(), it throws a wrapped system_error on failure; given a real
// object, it stores (number, category) there on failure and reset()s it on success.
#ifndef VELTRA_SYSTEM_ERROR_CODE_HPP
#define VELTRA_SYSTEM_ERROR_CODE_HPP

#include <cstdint>
#include <stdexcept>
#include <string>

#include "veltra/noncopyable.hpp"
#include "veltra/system/config.hpp"

namespace veltra::system {

class error_category;
class error_code;

// A (number, category) pair used for portable comparisons.
class condition_code {
  public:
    constexpr condition_code(int number, const error_category& category) noexcept
        : number_(number), category_(&category) {}

    constexpr int number() const noexcept { return number_; }
    constexpr const error_category& category() const noexcept { return *category_; }

    friend constexpr bool operator==(const condition_code& a, const condition_code& b) noexcept {
        return a.category_ == b.category_ && a.number_ == b.number_;
    }

  private:
    std::int32_t number_;
    const error_category* category_;
};

// Abstract base of all categories. A category exists once per process, so two categories are
// the same exactly when they are the same object.
class error_category : public noncopyable {
  public:
    // Bridge object embedded in every category; answers with its owner's name.
    class std_category {
      public:
        explicit constexpr std_category(const error_category* owner) noexcept : owner_(owner) {}
        virtual ~std_category() = default;
        virtual const char* name() const noexcept { return owner_->category_name(); }

      private:
        const error_category* owner_;
    };

    virtual ~error_category() = default;
    virtual const char* category_name() const noexcept = 0;
    virtual std::string message_text(int number) const = 0;
    virtual condition_code default_condition(int number) const noexcept {
        return condition_code(number, *this);
    }
    virtual bool matches_code(const error_code& code, int condition) const noexcept;
    virtual bool matches_condition(int number, const condition_code& condition) const noexcept {
        return default_condition(number) == condition;
    }

    friend constexpr bool operator==(const error_category& a, const error_category& b) noexcept {
        return &a == &b;
    }

  protected:
    constexpr error_category() noexcept : bridge_(this) {}

  private:
    std_category bridge_;
};

VELTRA_SYSTEM_API const error_category& generic_category();
VELTRA_SYSTEM_API const error_category& system_category();

// A signed 32-bit number (0: success) with the category that gives it its meaning.
class error_code {
  public:
    error_code(int number, const error_category& category) noexcept
        : number_(number), category_(&category) {}

    void set(int number, const error_category& category) noexcept {
        number_ = number;
        category_ = &category;
    }
    void reset() noexcept { set(0, system_category()); }

    int number() const noexcept { return number_; }
    const error_category& category() const noexcept { return *category_; }
    std::string message_text() const { return category_->message_text(number_); }
    explicit operator bool() const noexcept { return number_ != 0; }

    friend bool operator==(const error_code& a, const error_code& b) noexcept {
        return a.category_ == b.category_ && a.number_ == b.number_;
    }

  private:
    std::int32_t number_;
    const error_category* category_;
};

inline bool error_category::matches_code(const error_code& code, int condition) const noexcept {
    return &code.category() == this && code.number() == condition;
}

// The request for exceptions: pass it where an error_code& is asked for. It refers to the fixed
// address 8, where no object lives; it is only ever compared by address, never read or written.
// So the sentinel needs no object of its own: every library, and a program built against another
// copy of these headers, passes and recognises the same address, and no library exports it.
inline constexpr std::uintptr_t throw_on_error_address = 8;

inline error_code& throw_on_error() noexcept {
    return *reinterpret_cast<error_code*>(throw_on_error_address);
}
inline bool is_throw_on_error(const error_code& code) noexcept {
    return reinterpret_cast<std::uintptr_t>(&code) == throw_on_error_address;
}

// Thrown (through throw_wrapped) when a caller asked for exceptions.
class VELTRA_EXCEPTION_TYPE system_error : public std::runtime_error {
  public:
    system_error(int number, const error_category& category, const char* what_argument)
        : std::runtime_error(what_argument), code_(number, category) {}
    system_error(int number, const error_category& category, const std::string& what_argument)
        : std::runtime_error(what_argument), code_(number, category) {}

    const error_code& code() const noexcept { return code_; }

    // The what-argument, ": " when it is not empty, and the category's message; built once and
    // cached. Falls back to the what-argument alone if building the text fails, and keeps
    // nothing half-built, so that a later call builds it anew.
    const char* what() const noexcept override {
        if (!what_text_.empty())
            return what_text_.c_str();
        try {
            what_text_ = std::runtime_error::what();
            if (!what_text_.empty())
                what_text_ += ": ";
            what_text_ += code_.message_text();
            return what_text_.c_str();
        } catch (...) {
            what_text_.clear();
            return std::runtime_error::what();
        }
    }

  private:
    error_code code_;
    mutable std::string what_text_;
};

}  // namespace veltra::system

#endif  // VELTRA_SYSTEM_ERROR_CODE_HPP
