// The execution monitor: runs a callable and turns whatever goes wrong inside it (a thrown
// object, a processor trap, a run-time parameter error) into one execution_exception.
#ifndef VELTRA_PRG_EXEC_MONITOR_EXECUTION_MONITOR_HPP
#define VELTRA_PRG_EXEC_MONITOR_EXECUTION_MONITOR_HPP

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include "veltra/function.hpp"
#include "veltra/prg_exec_monitor/basic_cstring.hpp"
#include "veltra/prg_exec_monitor/config.hpp"
#include "veltra/prg_exec_monitor/execution_exception.hpp"
#include "veltra/shared_ptr.hpp"

namespace veltra {
namespace detail {

// One link of the chain of exception translators. Concrete holders are defined by the
// caller's code (see execution_monitor::register_exception_translator).
class VELTRA_PRG_EXEC_MONITOR_API translator_holder_base {
  public:
    translator_holder_base(shared_ptr<translator_holder_base> next, unit_test::const_string tag);
    // Copies share the rest of the chain and copy the tag; assignment copies `next` first.
    translator_holder_base(translator_holder_base const& other);
    translator_holder_base& operator=(translator_holder_base const& other);
    virtual ~translator_holder_base();

    // Runs `fn`, through `next` when there is one, translating the exceptions the holder is
    // made for.
    virtual int operator()(function<int()> const& fn) = 0;
    // The type of the exceptions the holder translates (never called by the library).
    virtual std::type_info const& translated_type() const noexcept = 0;

    // `self` owns this holder. Unlinks every holder tagged `tag` from the chain that starts
    // here and returns the chain that replaces `self`.
    shared_ptr<translator_holder_base> erase(shared_ptr<translator_holder_base> self,
                                             unit_test::const_string tag);

  protected:
    shared_ptr<translator_holder_base> next;  // the rest of the chain; empty at the tail
    std::string tag;
};

// Calls `translator` with an Exception thrown through it. When the translator returns instead
// of throwing an exception of its own, the original goes on to the monitor.
template <class Exception, class Translator>
class translator_holder final : public translator_holder_base {
  public:
    translator_holder(Translator translator, shared_ptr<translator_holder_base> next,
                      unit_test::const_string tag)
        : translator_holder_base(std::move(next), tag), translator_(std::move(translator)) {}

    int operator()(function<int()> const& fn) override {
        try {
            return next ? (*next)(fn) : fn();
        } catch (Exception const& e) {
            translator_(e);
            throw;
        }
    }
    std::type_info const& translated_type() const noexcept override { return typeid(Exception); }

  private:
    Translator translator_;
};

}  // namespace detail

// Runs callables under full error trapping. Not safe for concurrent use: the report buffer and
// the invalid-parameter handler are process-wide.
class VELTRA_PRG_EXEC_MONITOR_API execution_monitor {
  public:
    execution_monitor();
    ~execution_monitor();

    // Runs `fn` and returns its result, or 0 when it throws execution_aborted. Anything else
    // that goes wrong leaves as one execution_exception: no other exception type escapes (but a
    // thread's cancellation or exit unwinds through). Standard exceptions are reported by the
    // demangled name of their dynamic type and their what(); a null C string as
    // "C string: (null)". A trap the monitor declines (system errors not caught and not a
    // trapped floating-point exception) goes to the process's own handling. A trap the monitor
    // takes abandons the frames between it and the monitor without running their destructors.
    // Sets catch_system_errors to false when a debugger is attached.
    int execute(function<int()> const& fn);
    // execute for a callable without a result.
    void vexecute(function<void()> const& fn);

    // Adds a translator for exceptions of type Exception. Translators added earlier are nearer
    // the callable: they see its exceptions first.
    template <class Exception, class Translator>
    void register_exception_translator(Translator translator,
                                       unit_test::const_string tag = unit_test::const_string()) {
        translators_ = std::make_shared<detail::translator_holder<Exception, Translator>>(
            std::move(translator), translators_, tag);
    }
    // Removes every translator tagged `tag`.
    void erase_exception_translator(unit_test::const_string tag);

    // Settings, read by execute.
    bool catch_system_errors = true;         // catch every processor and system exception
    bool auto_start_debugger = false;        // attach a debugger at the first caught one
    std::uint32_t timeout = 0;               // not consulted on this platform
    bool use_alternate_stack = true;         // not consulted: the platform always uses one
    std::uint32_t detect_fp_exceptions = 0;  // floating-point exceptions to trap (fpe masks)

  private:
    int catch_signals(function<int()> const& fn);

    shared_ptr<detail::translator_holder_base> translators_;
    std::unique_ptr<char[]> alternate_stack_;  // never allocated by this library
};

}  // namespace veltra

#endif  // VELTRA_PRG_EXEC_MONITOR_EXECUTION_MONITOR_HPP
