// The system's half of the operations whose checks and test seam are shared (errors.cpp,
// memory.cpp, modules.cpp, process_times.cpp, time.cpp, random.cpp, stack_capture.cpp in
// src/platform/): each is called only after the seam and the argument checks have let the call
// through, and reports its failures the way the operation it serves does. One definition per
// system, in linux/ and windows/. Not part of the contract.
#ifndef VELTRA_PLATFORM_DETAIL_NATIVE_HPP
#define VELTRA_PLATFORM_DETAIL_NATIVE_HPP

#include <cstddef>
#include <cstdint>

#include "platform/memory.hpp"
#include "platform/random.hpp"
#include "platform/time.hpp"

namespace veltra::platform::detail::native {

// errors: the text of a number (null and 0, last error set, when there is none).
std::uint32_t format_message(std::uint32_t message_id, std::uint32_t language_id,
                             char** buffer) noexcept;

// memory: a region of at least `length` (> 0) readable and writable bytes, zeroed, or null with
// the last error set; the information on the pages at an address (false, last error set, when
// there is none); the release of the region whose base is `address`.
void get_system_info(system_info& info) noexcept;
std::uint32_t get_tick_count() noexcept;
void* allocate_region(std::size_t length, bool top_down) noexcept;
bool query_region(const void* address, memory_basic_information& info) noexcept;
bool release_region(void* address) noexcept;

// modules: the handle of the module whose image holds `address`, or null; the file name of a
// module given by a handle that is not null.
const void* module_holding(const void* address) noexcept;
std::uint32_t get_module_file_name(const void* module, char* file_name,
                                   std::uint32_t size) noexcept;

// process times, of the calling process and the calling thread; the C run-time's clock.
bool process_times(file_time* creation, file_time* exit, file_time* kernel,
                   file_time* user) noexcept;
bool thread_times(file_time* creation, file_time* exit, file_time* kernel,
                  file_time* user) noexcept;
std::int32_t clock() noexcept;

// time
bool performance_counter(std::int64_t* count) noexcept;

// random: the providers' operations on arguments the checks have accepted.
bool enum_providers(std::uint32_t index, std::uint32_t* provider_type, char* name,
                    std::uint32_t* name_size) noexcept;
bool acquire_context(crypt_provider* context, const char* provider_name,
                     std::uint32_t provider_type, std::uint32_t flags) noexcept;
bool gen_random(crypt_provider context, std::uint32_t length, unsigned char* buffer) noexcept;
bool release_context(crypt_provider context) noexcept;

// A function of the stack capture keeps its own frame while it calls on: the frames skipped are
// counted, so none of them may be left by a sibling call.
#if defined(__clang__)
#define VELTRA_KEEPS_ITS_FRAME clang::disable_tail_calls
#else
#define VELTRA_KEEPS_ITS_FRAME gnu::optimize("no-optimize-sibling-calls")
#endif

// stack capture: as capture_stack_back_trace, relative to the caller of this function, with
// at most 65535 frames asked for and no hash.
std::uint32_t capture_return_addresses(std::uint64_t frames_to_skip,
                                       std::uint32_t frames_to_capture, void** back_trace) noexcept;

}  // namespace veltra::platform::detail::native

#endif  // VELTRA_PLATFORM_DETAIL_NATIVE_HPP
