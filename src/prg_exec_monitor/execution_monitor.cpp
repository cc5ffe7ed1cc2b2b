// execute and its catch sequence, catch_signals, and the translator chain.
#include "veltra/prg_exec_monitor/execution_monitor.hpp"

#include <cxxabi.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "platform/platform.hpp"
#include "prg_exec_monitor/detail/fpe_scope.hpp"
#include "prg_exec_monitor/detail/report.hpp"
#include "prg_exec_monitor/detail/system_signal_exception.hpp"
#include "veltra/prg_exec_monitor/debug.hpp"

namespace veltra {
namespace detail {

// Runs a callable without a result as one that returns 0.
class forward {
  public:
    explicit forward(function<void()> const& fn) noexcept : fn_(fn) {}
    int operator()() const {
        fn_();
        return 0;
    }

  private:
    function<void()> const& fn_;
};

}  // namespace detail

namespace {

constexpr auto thrown = execution_exception::thrown_exception_error;

// The readable name of the dynamic type; the run-time's own name when it cannot be demangled.
class type_name {
  public:
    explicit type_name(std::type_info const& type)
        : mangled_(type.name()),
          demangled_(abi::__cxa_demangle(mangled_, nullptr, nullptr, nullptr)) {}
    ~type_name() { std::free(demangled_); }
    type_name(type_name const&) = delete;
    type_name& operator=(type_name const&) = delete;

    char const* text() const noexcept { return demangled_ != nullptr ? demangled_ : mangled_; }

  private:
    char const* mangled_;
    char* demangled_;
};

// A standard exception: its type name and what(), located at the suite's exception base when
// the object also derives from it.
[[noreturn]] void report_standard_exception(std::exception const& e) {
    const type_name name(typeid(e));
    detail::throw_report(thrown, dynamic_cast<veltra::exception const*>(&e), "%s: %s", name.text(),
                         e.what());
}

struct monitored_call {
    shared_ptr<detail::translator_holder_base> const& translators;
    function<int()> const& fn;
    int result;
};

void call_monitored(void* context) {
    monitored_call& call = *static_cast<monitored_call*>(context);
    call.result = call.translators ? (*call.translators)(call.fn) : call.fn();
}

// Puts back the invalid-parameter handler on every way out of catch_signals.
class invalid_parameter_scope {
  public:
    explicit invalid_parameter_scope(bool install) noexcept : installed_(install) {
        if (installed_)
            previous_ = platform::set_invalid_parameter_handler(&detail::report_invalid_parameter);
    }
    ~invalid_parameter_scope() {
        if (installed_)
            platform::set_invalid_parameter_handler(previous_);
    }
    invalid_parameter_scope(invalid_parameter_scope const&) = delete;
    invalid_parameter_scope& operator=(invalid_parameter_scope const&) = delete;

  private:
    bool installed_;
    platform::invalid_parameter_handler previous_ = nullptr;
};

}  // namespace

namespace detail {

translator_holder_base::translator_holder_base(shared_ptr<translator_holder_base> next,
                                               unit_test::const_string tag)
    : next(std::move(next)), tag(tag.begin(), tag.end()) {}

// Defined here rather than implicitly so that the library exports them.
translator_holder_base::translator_holder_base(translator_holder_base const& other) = default;
translator_holder_base& translator_holder_base::operator=(translator_holder_base const& other) =
    default;
translator_holder_base::~translator_holder_base() = default;

shared_ptr<translator_holder_base> translator_holder_base::erase(
    shared_ptr<translator_holder_base> self, unit_test::const_string tag) {
    if (next)
        next = next->erase(next, tag);
    if (unit_test::const_string(this->tag.data(), this->tag.data() + this->tag.size()) == tag)
        return next;
    return self;
}

}  // namespace detail

execution_monitor::execution_monitor() = default;
execution_monitor::~execution_monitor() = default;

// The run-time catches a thread's forced unwinding by a reference bound to no object, which the
// undefined-behaviour sanitizer would report as a null reference.
__attribute__((no_sanitize("null"))) int execution_monitor::execute(function<int()> const& fn) {
    if (debug::under_debugger())
        catch_system_errors = false;
    try {
        // Closed before any clause below runs.
        detail::fpe_scope traps(detect_fp_exceptions);
        return catch_signals(fn);
    } catch (char const* text) {
        // A null C string is shown as "(null)".
        detail::throw_report(thrown, "C string: %s", text != nullptr ? text : "(null)");
    } catch (std::string const& text) {
        detail::throw_report(thrown, "std::string: %s", text.c_str());
    }
    // The standard exceptions, most derived first, are reported alike; each type keeps its own
    // clause so that a type with an ambiguous std::exception base still matches the clauses of
    // the bases it unambiguously derives from.
    catch (std::bad_alloc const& e) {
        report_standard_exception(e);
    } catch (std::bad_cast const& e) {
        report_standard_exception(e);
    } catch (std::bad_typeid const& e) {
        report_standard_exception(e);
    } catch (std::bad_exception const& e) {
        report_standard_exception(e);
    } catch (std::domain_error const& e) {
        report_standard_exception(e);
    } catch (std::invalid_argument const& e) {
        report_standard_exception(e);
    } catch (std::length_error const& e) {
        report_standard_exception(e);
    } catch (std::out_of_range const& e) {
        report_standard_exception(e);
    } catch (std::range_error const& e) {
        report_standard_exception(e);
    } catch (std::overflow_error const& e) {
        report_standard_exception(e);
    } catch (std::underflow_error const& e) {
        report_standard_exception(e);
    } catch (std::logic_error const& e) {
        report_standard_exception(e);
    } catch (std::runtime_error const& e) {
        report_standard_exception(e);
    } catch (std::exception const& e) {
        report_standard_exception(e);
    } catch (veltra::exception const& e) {
        const type_name name(typeid(e));
        detail::throw_report(thrown, &e, "%s", name.text());
    } catch (system_error const& e) {
        detail::throw_report(thrown, "system_error produced by: %s: %s",
                             e.failed_expression != nullptr ? e.failed_expression : "",
                             detail::error_text(e.error_number));
    } catch (detail::system_signal_exception const& e) {
        e.report();
    } catch (execution_aborted const&) {
        return 0;
    } catch (execution_exception const&) {
        throw;
    } catch (abi::__forced_unwind const&) {
        // Thread cancellation and exit unwind through here and must go on.
        throw;
    } catch (...) {
        detail::throw_report(thrown, "unknown type");
    }
}

void execution_monitor::vexecute(function<void()> const& fn) {
    execute(function<int()>(detail::forward(fn)));
}

void execution_monitor::erase_exception_translator(unit_test::const_string tag) {
    if (translators_)
        translators_ = translators_->erase(translators_, tag);
}

int execution_monitor::catch_signals(function<int()> const& fn) {
    const invalid_parameter_scope invalid_parameters(catch_system_errors);
    detail::system_signal_exception record(this);
    monitored_call call{translators_, fn, 0};
    switch (platform::run_guarded(&call_monitored, &call,
                                  &detail::system_signal_exception::filter_of, &record)) {
        case platform::guarded_result::returned:
            return call.result;
        case platform::guarded_result::handled:
            throw record;
        case platform::guarded_result::failed:
            break;
    }
    // The guard could not be set up (no memory for the alternate signal stack).
    throw system_error(errno, "alternate signal stack");
}

}  // namespace veltra
