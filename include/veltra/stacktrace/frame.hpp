// Stack frames of the calling thread and their text. Two libraries export these functions
// alike, and a program links one of them: veltra_stacktrace_basic captures real return
// addresses and describes a frame by its address and the file of the module that holds it;
// veltra_stacktrace_noop captures nothing and answers with empty texts. Neither has symbol
// information, and neither reports failure: an unavailable service shows as 0 or "".
#ifndef VELTRA_STACKTRACE_FRAME_HPP
#define VELTRA_STACKTRACE_FRAME_HPP

#include <string>

#include "veltra/stacktrace/config.hpp"

namespace veltra::stacktrace {

// One frame of a stack: its return address. A plain value, copied freely.
class frame {
  public:
    constexpr frame() noexcept = default;
    constexpr explicit frame(const void* address) noexcept : address_(address) {}

    constexpr const void* address() const noexcept { return address_; }

    // The function's name, its source file and line: "", "" and 0 (no symbol information).
    VELTRA_STACKTRACE_API std::string name() const;
    VELTRA_STACKTRACE_API std::string source_file() const;
    VELTRA_STACKTRACE_API unsigned int source_line() const;

  private:
    const void* address_ = nullptr;
};

// The frame's description, without number or line break: "0x" and two upper-case hexadecimal
// digits per byte of the address, most significant first; then " in " and the full path of the
// module that holds the address, when the platform names one. The no-op backend answers "".
VELTRA_STACKTRACE_API std::string to_string(const frame& f);

namespace detail {

struct this_thread_frames {
    // Writes up to max_frames_count return addresses of the calling thread to out_frames,
    // innermost first, after skipping `skip` of them (with 0, the first is the return address
    // in collect itself). Returns the number written: 0 when the platform captures nothing,
    // and always 0, out_frames untouched, in the no-op backend. Thread-safe.
    VELTRA_STACKTRACE_API static unsigned int collect(const void** out_frames,
                                                      unsigned int max_frames_count,
                                                      unsigned int skip);
};

// Writing frames to an open file (by handle) or to a new file (by path) is not offered:
// both return 0 and write nothing, whatever the arguments, null ones included.
VELTRA_STACKTRACE_API unsigned int dump(void* fd, const void* const* frames,
                                        unsigned int frames_count);
VELTRA_STACKTRACE_API unsigned int dump(const char* file, const void* const* frames,
                                        unsigned int frames_count);

// The numbered description of `count` frames, one line each, every line ending in "\n": the
// index in decimal (grouped by the process-wide locale's digit grouping when that locale is
// not the classic one) right after one blank when it is below 10, then "# " and the frame's
// description. "" for count 0, and always "" in the no-op backend. Throws
// veltra::bad_lexical_cast (wrapped) should an index not fit its text. Thread-safe: it keeps no
// shared state and only reads the process-wide locale.
VELTRA_STACKTRACE_API std::string to_string(const frame* frames, unsigned int count);

}  // namespace detail
}  // namespace veltra::stacktrace

#endif  // VELTRA_STACKTRACE_FRAME_HPP
