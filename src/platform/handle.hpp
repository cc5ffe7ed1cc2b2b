// The handle of a kernel object: the pseudo-handles of the calling process and thread
// (process_times.hpp), events and processes (process.hpp).
#ifndef VELTRA_PLATFORM_HANDLE_HPP
#define VELTRA_PLATFORM_HANDLE_HPP

namespace veltra::platform {

using handle = void*;

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_HANDLE_HPP
