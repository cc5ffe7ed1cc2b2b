// Arms the requested floating-point traps for one monitored call and leaves the trap set as it
// found it, whether the call returns or throws.
#ifndef VELTRA_PRG_EXEC_MONITOR_DETAIL_FPE_SCOPE_HPP
#define VELTRA_PRG_EXEC_MONITOR_DETAIL_FPE_SCOPE_HPP

#include "veltra/prg_exec_monitor/fpe.hpp"

namespace veltra::detail {

class fpe_scope {
  public:
    explicit fpe_scope(unsigned int requested)
        : requested_(requested), previous_(fpe::disable(fpe::all)) {
        if (previous_ != fpe::unavailable && requested_ != 0)
            fpe::enable(requested_);
    }
    // Each call clears the pending flags first, so a trapped operation leaves none behind.
    ~fpe_scope() {
        if (requested_ != 0)
            fpe::disable(requested_);
        if (previous_ != fpe::unavailable)
            fpe::enable(previous_);
    }
    fpe_scope(fpe_scope const&) = delete;
    fpe_scope& operator=(fpe_scope const&) = delete;

  private:
    unsigned int requested_;
    unsigned int previous_;  // the trap set before, or fpe::unavailable
};

}  // namespace veltra::detail

#endif  // VELTRA_PRG_EXEC_MONITOR_DETAIL_FPE_SCOPE_HPP
