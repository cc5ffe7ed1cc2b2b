// The C++ run-time's per-thread record of caught and uncaught exceptions, which the traps' handled
// path puts back as it was when a region opened (the frames it abandons never finish their own
// bookkeeping). Shared by both systems' traps.cpp.
#ifndef VELTRA_PLATFORM_DETAIL_EXCEPTION_GLOBALS_HPP
#define VELTRA_PLATFORM_DETAIL_EXCEPTION_GLOBALS_HPP

#include <cxxabi.h>

namespace veltra::platform::detail {

// The Itanium C++ ABI's __cxa_eh_globals.
struct cxa_eh_globals {
    void* caught_exceptions;
    unsigned int uncaught_exceptions;
};

inline cxa_eh_globals& exception_globals() noexcept {
    return *reinterpret_cast<cxa_eh_globals*>(abi::__cxa_get_globals());
}

}  // namespace veltra::platform::detail

#endif  // VELTRA_PLATFORM_DETAIL_EXCEPTION_GLOBALS_HPP
