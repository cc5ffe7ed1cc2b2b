// Whether the process has a single thread, for the spin lock's shortcut (spin_lock.hpp): Windows
// keeps no such record, so the lock always exchanges.
#ifndef VELTRA_PLATFORM_WINDOWS_SINGLE_THREADED_HPP
#define VELTRA_PLATFORM_WINDOWS_SINGLE_THREADED_HPP

namespace veltra::platform {

inline bool process_is_single_threaded() noexcept {
    return false;
}

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_WINDOWS_SINGLE_THREADED_HPP
