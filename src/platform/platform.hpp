// The platform layer: the operating-system and C run-time services the libraries rely on,
// written for Linux with the arguments, results, error numbers and effects the libraries expect.
//
// Rules for every operation declared here:
// - Results are the service's own: a BOOL-like `bool` (true on success), a count, or a pointer
//   that is null on failure. A failing operation of the operating-system kind stores a
//   Windows-style error number (the values below, e.g. error_invalid_function = 1) in the calling
//   thread's last-error slot, read by get_last_error(); a failing C run-time operation sets errno.
// - No operation throws. None allocates from the C++ free store unless its contract says so.
// - Operations marked signal-safe may be called from a signal handler.
// - Only this folder includes operating-system headers; the libraries include this file only.
//
// Test seam: fail_next(op, error, times, result) makes the next `times` calls of operation `op`
// (in any thread) fail as the real service would, storing `error` as its failure number (last
// error or errno, as the operation reports) and returning its failure value; where a Part names
// a failure result other than the plain one (a count, a handle), `result` supplies it.
// The check costs one relaxed load on the success path.
#ifndef VELTRA_PLATFORM_PLATFORM_HPP
#define VELTRA_PLATFORM_PLATFORM_HPP

#include <cstddef>
#include <cstdint>

#define VELTRA_PLATFORM_API __attribute__((visibility("default")))

namespace veltra::platform {

// ---------------------------------------------------------------------------------------------
// Error numbers (Windows-style), as reported through get_last_error().
inline constexpr std::uint32_t error_success = 0;
inline constexpr std::uint32_t error_invalid_function = 1;
inline constexpr std::uint32_t error_file_not_found = 2;
inline constexpr std::uint32_t error_access_denied = 5;
inline constexpr std::uint32_t error_invalid_handle = 6;
inline constexpr std::uint32_t error_not_enough_memory = 8;
inline constexpr std::uint32_t error_outofmemory = 14;
inline constexpr std::uint32_t error_not_supported = 50;
inline constexpr std::uint32_t error_invalid_parameter = 87;
inline constexpr std::uint32_t error_insufficient_buffer = 122;
inline constexpr std::uint32_t error_mod_not_found = 126;
inline constexpr std::uint32_t error_more_data = 234;
inline constexpr std::uint32_t error_no_more_items = 259;
inline constexpr std::uint32_t error_invalid_address = 487;

// ---------------------------------------------------------------------------------------------
// Test seam.
enum class operation : unsigned {
    // errors
    format_message,
    strerror,
    // time
    query_performance_counter,
    query_performance_frequency,
    get_system_time_as_file_time,
    get_process_times,
    get_thread_times,
    clock,
    // memory regions
    get_system_info,
    get_tick_count,
    virtual_alloc,
    virtual_query,
    virtual_free,
    // random
    crypt_enum_providers,
    crypt_acquire_context,
    crypt_gen_random,
    crypt_release_context,
    // stack capture and modules
    capture_stack_back_trace,
    query_module_region,
    get_module_file_name,
    // debugger, modules by name, registry, processes
    get_module_handle,
    load_library,
    get_proc_address,
    reg_open_key,
    reg_query_value,
    create_event,
    create_process,
    wait_for_single_object,
    // floating point
    controlfp_s,
    // the kernel's random source behind the cryptographic providers
    get_random,
    // structured exceptions, registry, processes
    run_guarded,
    reg_close_key,
    wait_for_multiple_objects,
    // fork handlers
    register_fork_handlers,
    count_
};

// Makes the next `times` calls of `op` fail with `error` (and `result` where the operation
// returns a chosen failure value). A later call for the same operation replaces the earlier.
VELTRA_PLATFORM_API void fail_next(operation op, std::uint32_t error, unsigned times = 1,
                                   std::intptr_t result = 0) noexcept;
// Disarms every operation.
VELTRA_PLATFORM_API void clear_failures() noexcept;

namespace detail {
struct injected_failure {
    std::uint32_t error;
    std::intptr_t result;
};
VELTRA_PLATFORM_API extern unsigned armed_operations;
VELTRA_PLATFORM_API bool take_injected_failure(operation op, injected_failure& out) noexcept;

// Signal-safe. True when a failure was injected for this call of `op`.
inline bool injected(operation op, injected_failure& out) noexcept {
    if (__atomic_load_n(&armed_operations, __ATOMIC_RELAXED) == 0) [[likely]]
        return false;
    return take_injected_failure(op, out);
}
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Last error (GetLastError / SetLastError). Per thread. Signal-safe.
VELTRA_PLATFORM_API std::uint32_t get_last_error() noexcept;
VELTRA_PLATFORM_API void set_last_error(std::uint32_t error) noexcept;

// ---------------------------------------------------------------------------------------------
// Messages (FormatMessageA with ALLOCATE_BUFFER | IGNORE_INSERTS | FROM_SYSTEM, LocalFree).
//
// format_message: on success stores in *buffer a NUL-terminated text allocated by the layer
// (ending in ".\r\n", as the system's texts do) and returns its length, not counting the NUL;
// on failure (a number the layer has no text for) stores null, sets the last error and
// returns 0. The buffer is released with local_free, which accepts null.
VELTRA_PLATFORM_API std::uint32_t format_message(std::uint32_t message_id,
                                                 std::uint32_t language_id, char** buffer) noexcept;
VELTRA_PLATFORM_API void local_free(void* memory) noexcept;

// strerror: the C run-time's text for an errno value, owned by the run-time, or null
// (injected failures only: the run-time always has some text).
VELTRA_PLATFORM_API const char* strerror(int errno_value) noexcept;

// ---------------------------------------------------------------------------------------------
// Assertion report of the debug variants (_wassert): writes one line naming the expression,
// the source path and the line to standard error, then returns so that the caller goes on with
// its failure path. A test can capture reports instead (set_assertion_hook).
using assertion_hook = void (*)(const char* expression, const char* file, unsigned line);
VELTRA_PLATFORM_API void assertion_report(const char* expression, const char* file,
                                          unsigned line) noexcept;
// Installs a hook that receives reports instead of standard error (null restores); returns
// the previous hook.
VELTRA_PLATFORM_API assertion_hook set_assertion_hook(assertion_hook hook) noexcept;

// ---------------------------------------------------------------------------------------------
// Cryptographic providers (CryptEnumProvidersA, CryptAcquireContextA, CryptGenRandom,
// CryptReleaseContext). The layer lists a fixed set of providers, all backed by the kernel's
// random source (getrandom); none keeps a generator of its own.

// A provider context handle: a word, the 32-bit handle of the x86 build.
using crypt_provider = std::uintptr_t;
static_assert(sizeof(void*) != 4 || sizeof(crypt_provider) == 4);

inline constexpr std::uint32_t prov_rsa_full = 1;
inline constexpr std::uint32_t prov_rsa_aes = 24;
inline constexpr std::uint32_t crypt_verifycontext = 0xF0000000;
inline constexpr std::uint32_t crypt_silent = 0x40;

// The providers' own error numbers (HRESULTs, reported through get_last_error()).
inline constexpr std::uint32_t nte_bad_flags = 0x80090009;
inline constexpr std::uint32_t nte_no_memory = 0x8009000E;
inline constexpr std::uint32_t nte_bad_keyset_param = 0x8009001F;
inline constexpr std::uint32_t nte_keyset_not_def = 0x80090019;
inline constexpr std::uint32_t nte_prov_type_no_match = 0x8009001B;
inline constexpr std::uint32_t nte_fail = 0x80090020;

// crypt_enum_providers: the provider at `index` (0, 1, ...). `reserved` must be null, the
// outputs not null (else error_invalid_parameter) and `flags` 0 (else nte_bad_flags).
// *name_size holds the size of `name` in bytes on entry and the size the name needs, NUL
// included, on return. On success stores the provider's type and NUL-terminated name. Fails
// with error_no_more_items past the end of the list and with error_more_data, `name` and the
// type untouched, when the name does not fit (so a name of as many characters as the buffer
// has bytes never fits).
VELTRA_PLATFORM_API bool crypt_enum_providers(std::uint32_t index, std::uint32_t* reserved,
                                              std::uint32_t flags, std::uint32_t* provider_type,
                                              char* name, std::uint32_t* name_size) noexcept;

// crypt_acquire_context: opens a context with the provider named `provider_name` (compared
// exactly) of type `provider_type`, without a key container: `container` must be null and
// `flags` must hold crypt_verifycontext (else nte_bad_keyset_param); other bits than
// crypt_verifycontext | crypt_silent fail with nte_bad_flags. A null handle output or name
// fails with error_invalid_parameter; an unknown name with nte_keyset_not_def; a known name of
// another type with nte_prov_type_no_match; no memory for the context with nte_no_memory.
// On success stores the handle in *context. Each context is independent of every other.
VELTRA_PLATFORM_API bool crypt_acquire_context(crypt_provider* context, const char* container,
                                               const char* provider_name,
                                               std::uint32_t provider_type,
                                               std::uint32_t flags) noexcept;

// crypt_gen_random: fills `length` bytes at `buffer` with random bytes from the kernel. A
// context keeps a small buffer of kernel bytes, refilled by one getrandom call: each byte is
// handed out once and erased when taken, a child process after fork starts with the buffer
// empty (never the parent's bytes), and a failing refill fails the call that needed it, with
// error_not_supported when the kernel lacks the source and nte_fail otherwise; `buffer` is
// then zeroed. A null handle (or a null buffer with a non-zero length) fails with
// error_invalid_parameter. One thread at a time per context.
VELTRA_PLATFORM_API bool crypt_gen_random(crypt_provider context, std::uint32_t length,
                                          unsigned char* buffer) noexcept;

// crypt_release_context: erases the context's buffer and closes it; `flags` must be 0 (else
// nte_bad_flags, and the context stays open). A null handle fails with error_invalid_parameter.
// The handle must come from crypt_acquire_context and is invalid afterwards.
VELTRA_PLATFORM_API bool crypt_release_context(crypt_provider context,
                                               std::uint32_t flags) noexcept;

// ---------------------------------------------------------------------------------------------
// System information, tick count, memory regions and the back-off sleep (GetSystemInfo,
// GetTickCount, VirtualAlloc, VirtualQuery, VirtualFree, SleepEx).
//
// Regions are anonymous mappings. The layer keeps a registry of the regions it has handed out,
// so that a query answers with the allocation base of the region holding an address, and a
// region can only be released whole, by its base, as on the system the libraries were written
// for: a tail inside one region cannot be released, two adjacent regions are two regions.

// Only the fields the libraries rely on. The page size is the kernel's; the allocation
// granularity is 64 KiB. Both are powers of two. An injected failure reports `result` as both.
struct system_info {
    std::uint32_t page_size;
    std::uint32_t allocation_granularity;
};
VELTRA_PLATFORM_API void get_system_info(system_info& info) noexcept;

// Milliseconds since an unspecified start, wrapping at 2^32. Signal-safe. An injected failure
// returns `result`.
VELTRA_PLATFORM_API std::uint32_t get_tick_count() noexcept;

inline constexpr std::uint32_t mem_commit = 0x1000;
inline constexpr std::uint32_t mem_reserve = 0x2000;
inline constexpr std::uint32_t mem_release = 0x8000;
inline constexpr std::uint32_t mem_free = 0x10000;
inline constexpr std::uint32_t mem_top_down = 0x100000;
inline constexpr std::uint32_t page_readwrite = 0x04;

// virtual_alloc: with address null, allocation type mem_reserve | mem_commit (optionally
// | mem_top_down: asked for at the highest free addresses; without it, regions are placed
// bottom-up, right after the one handed out last where that is free) and protection page_readwrite,
// returns a new zeroed, readable and writable region of exactly `length` bytes (rounded up to
// whole pages), starting on a page. Null on failure: last error
// error_not_enough_memory when the system has no room, error_invalid_parameter for any other
// combination of arguments or a length of 0.
VELTRA_PLATFORM_API void* virtual_alloc(void* address, std::size_t length,
                                        std::uint32_t allocation_type,
                                        std::uint32_t protect) noexcept;

struct memory_basic_information {
    void* base_address;       // the queried address rounded down to a page
    void* allocation_base;    // where the holding region was obtained; null if none
    std::size_t region_size;  // bytes from base_address with the same state
    std::uint32_t state;      // mem_commit inside a region of the layer, else mem_free
};
// virtual_query: describes the pages at `address`; returns the bytes written into `info`
// (sizeof(memory_basic_information)), or 0 with last error error_invalid_parameter when
// `length` is too small for the record. Addresses outside every region of the layer are
// reported as mem_free, up to the next region (or the next page when none follows).
VELTRA_PLATFORM_API std::size_t virtual_query(const void* address, memory_basic_information& info,
                                              std::size_t length) noexcept;

// virtual_free: with size 0 and free type mem_release, releases the whole region that starts at
// `address`; false with last error error_invalid_parameter for any other address or arguments.
VELTRA_PLATFORM_API bool virtual_free(void* address, std::size_t size,
                                      std::uint32_t free_type) noexcept;

// sleep_ex: sleeps at least `milliseconds`; there are no asynchronous calls to deliver, so
// `alertable` changes nothing and the result is always 0.
VELTRA_PLATFORM_API std::uint32_t sleep_ex(std::uint32_t milliseconds, bool alertable) noexcept;

// ---------------------------------------------------------------------------------------------
// Calendar time and the performance counter (GetSystemTimeAsFileTime, QueryPerformanceFrequency,
// QueryPerformanceCounter). The counter is the kernel's monotonic clock in nanoseconds, read
// through the vDSO: no system call on the success path.

// A count of 100-ns intervals in two 32-bit halves, low half first (FILETIME).
struct file_time {
    std::uint32_t low_date_time;
    std::uint32_t high_date_time;
};
// The two halves as one number.
inline constexpr std::uint64_t file_time_value(const file_time& time) noexcept {
    return (std::uint64_t{time.high_date_time} << 32) | time.low_date_time;
}

// get_system_time_as_file_time: the current UTC time as 100-ns intervals since
// 1601-01-01 00:00:00. Cannot fail. Signal-safe.
VELTRA_PLATFORM_API void get_system_time_as_file_time(file_time* time) noexcept;

// query_performance_frequency: stores the counter's ticks per second, 1000000000 (a tick is a
// nanosecond), and returns true. A constant, so it is answered inline: callers that ask for it on
// every reading pay no call for it. Signal-safe.
inline constexpr std::int64_t performance_frequency = 1000000000;
inline bool query_performance_frequency(std::int64_t* frequency) noexcept {
    detail::injected_failure failure;
    if (detail::injected(operation::query_performance_frequency, failure)) [[unlikely]] {
        *frequency = 0;
        set_last_error(failure.error);
        return false;
    }
    *frequency = performance_frequency;
    return true;
}

// query_performance_counter: stores the counter, ticks since an unspecified start, never
// decreasing, and returns true. False with error_not_supported when the kernel's monotonic clock
// cannot be read. Signal-safe.
VELTRA_PLATFORM_API bool query_performance_counter(std::int64_t* count) noexcept;

// ---------------------------------------------------------------------------------------------
// Process and thread times and the C run-time's clock (GetCurrentProcess, GetProcessTimes,
// GetCurrentThread, GetThreadTimes, clock). The process starts, as far as these operations are
// concerned, when this layer is loaded, before any code of the program runs: the moment the
// C run-time would record at its own start.

using handle = void*;

// The pseudo-handles of the calling process and the calling thread.
inline handle get_current_process() noexcept {
    return reinterpret_cast<handle>(std::intptr_t{-1});
}
inline handle get_current_thread() noexcept {
    return reinterpret_cast<handle>(std::intptr_t{-2});
}

// get_process_times: for get_current_process() only, stores the process's creation time (UTC
// since 1601), its exit time (0: it is running) and the CPU time it has spent in kernel mode and
// in user mode, all in 100-ns intervals, with one system call. Any other handle fails with
// error_invalid_handle. Signal-safe.
VELTRA_PLATFORM_API bool get_process_times(handle process, file_time* creation, file_time* exit,
                                           file_time* kernel, file_time* user) noexcept;

// get_thread_times: the same for get_current_thread(), the calling thread, whose creation time
// the layer does not know: it is stored as 0. Signal-safe.
VELTRA_PLATFORM_API bool get_thread_times(handle thread, file_time* creation, file_time* exit,
                                          file_time* kernel, file_time* user) noexcept;

// The ticks per second of clock().
inline constexpr std::int32_t clocks_per_sec = 1000;

// clock: the real time (not CPU time) elapsed since the process started, in milliseconds, read
// from the monotonic clock without a system call. -1 with errno EOVERFLOW once the count no
// longer fits (after about 24.8 days), or with the kernel's errno when its monotonic clock
// cannot be read. Signal-safe.
VELTRA_PLATFORM_API std::int32_t clock() noexcept;

// ---------------------------------------------------------------------------------------------
// Stack capture and loaded modules (RtlCaptureStackBackTrace; VirtualQuery for the images of
// modules; GetModuleFileNameA). A module is the executable, a shared library or the kernel's
// virtual shared object; its handle is the lowest address it is mapped at. Modules are found
// from their program headers, never by a symbol search; the loaded set is cached and checked
// against the loader's load and unload counts on every lookup, so dlopen and dlclose in other
// threads are always seen.

// The longest file path the system handles, terminator included.
inline constexpr std::uint32_t max_path = 4096;

// capture_stack_back_trace: writes to back_trace up to frames_to_capture return addresses of
// the calling thread, innermost first, after skipping frames_to_skip of them: with 0 the first
// is the return address in the caller of this operation. At most 65535 are captured (the
// count is 16 bits). When back_trace_hash is not null it receives the low 32 bits of the sum
// of the captured addresses. Returns the number written; 0 when nothing could be captured.
VELTRA_PLATFORM_API std::uint16_t capture_stack_back_trace(std::uint32_t frames_to_skip,
                                                           std::uint32_t frames_to_capture,
                                                           void** back_trace,
                                                           std::uint32_t* back_trace_hash) noexcept;

// Only the field the libraries rely on.
struct module_region_information {
    const void* allocation_base;  // the handle of the module that holds the address
};
// query_module_region: describes the loaded segment of a module that holds `address`; returns
// the bytes written into `information` (its size), or 0 with last error error_invalid_parameter
// when `length` is too small for the record, error_invalid_address when no loaded module holds
// the address.
VELTRA_PLATFORM_API std::size_t query_module_region(const void* address,
                                                    module_region_information* information,
                                                    std::size_t length) noexcept;

// get_module_file_name: copies the full path of the file the module with handle `module` was
// loaded from into `file_name` (`size` bytes), NUL-terminated, and returns its length without
// the terminator: for the executable its real path, never the name it was started by; for a
// shared library the path it was loaded by. A path that does not fit is cut to size - 1
// characters and terminated, the result is `size` and the last error
// error_insufficient_buffer. Returns 0 with last error error_mod_not_found when no loaded
// module has that handle, error_file_not_found when the module has no file (the kernel's
// virtual shared object) or the executable's path cannot be read from /proc,
// error_insufficient_buffer when `size` is 0.
VELTRA_PLATFORM_API std::uint32_t get_module_file_name(const void* module, char* file_name,
                                                       std::uint32_t size) noexcept;

// ---------------------------------------------------------------------------------------------
// Structured exceptions (the platform's exception filters and handlers; RaiseException is not
// offered). On Linux a structured exception is the signal of a hardware or system fault in the
// calling thread, turned into an exception record by the layer:
//   SIGSEGV  access violation (parameters: 0 read, 1 write, 8 instruction fetch; the address),
//            or stack overflow when the address lies in the guard zone below the thread's stack;
//            a general-protection fault (no address) is a privileged instruction when the
//            faulting instruction is one (hlt, cli, sti, in, out, ins, outs, and the system
//            instructions of the 0F page), otherwise an access violation without parameters
//   SIGBUS   data-type misalignment (BUS_ADRALN), otherwise in-page error (read/write, address)
//   SIGILL   privileged instruction (ILL_PRVOPC, ILL_PRVREG), otherwise illegal instruction
//   SIGFPE   by si_code: integer divide by zero (x86 reports INT_MIN / -1 the same way),
//            integer overflow, and the floating-point codes; underflow becomes denormal operand
//            when only the denormal flag is pending, invalid operation becomes floating-point
//            stack check when the x87 stack faulted
//   SIGTRAP  single step (TRAP_TRACE, TRAP_HWBKPT), otherwise breakpoint
// Signals sent by a process (kill, raise, sigqueue) are not faults and are never filtered.
//
// run_guarded opens a region on the calling thread and runs `body` in it. When a fault occurs
// on a thread with open regions, the signal handler asks the filters of the thread's regions,
// innermost first, on an alternate signal stack (so a stack overflow is reported too):
//   exception_execute_handler: the handler leaves by siglongjmp for that region's run_guarded,
//     which returns guarded_result::handled; the frames in between are abandoned without
//     destructors and the regions opened inside it are closed;
//   exception_continue_execution: the handler returns; a fault repeats its instruction;
//   exception_continue_search: the next outer region is asked; when none is left, the fault goes
//     to what the process had before the first region opened: its handler is called, or the
//     default action (ending the process by the signal) or ignoring takes place.
// A fault on a thread without open regions goes to that previous disposition directly.
//
// While any thread has a region open, the layer's handler is installed for the five signals;
// when the last region in the process closes, the previous dispositions are put back. The first
// region of a thread unblocks the five signals and installs the thread's alternate stack
// (allocated once per thread, released when the thread ends); closing it restores the thread's
// signal mask and its previous alternate stack. On the handled path the floating-point
// environment and the C++ run-time's record of caught and uncaught exceptions are put back as
// they were when the region opened (exceptions abandoned in between are leaked, never
// destroyed). Leaving a region other than by returning, throwing or the handled path (a
// longjmp out of `body`) is not supported.

inline constexpr std::uint32_t exception_access_violation = 0xC0000005;
inline constexpr std::uint32_t exception_in_page_error = 0xC0000006;
inline constexpr std::uint32_t exception_illegal_instruction = 0xC000001D;
inline constexpr std::uint32_t exception_noncontinuable_exception = 0xC0000025;
inline constexpr std::uint32_t exception_array_bounds_exceeded = 0xC000008C;
inline constexpr std::uint32_t exception_flt_denormal_operand = 0xC000008D;
inline constexpr std::uint32_t exception_flt_divide_by_zero = 0xC000008E;
inline constexpr std::uint32_t exception_flt_inexact_result = 0xC000008F;
inline constexpr std::uint32_t exception_flt_invalid_operation = 0xC0000090;
inline constexpr std::uint32_t exception_flt_overflow = 0xC0000091;
inline constexpr std::uint32_t exception_flt_stack_check = 0xC0000092;
inline constexpr std::uint32_t exception_flt_underflow = 0xC0000093;
inline constexpr std::uint32_t exception_int_divide_by_zero = 0xC0000094;
inline constexpr std::uint32_t exception_int_overflow = 0xC0000095;
inline constexpr std::uint32_t exception_priv_instruction = 0xC0000096;
inline constexpr std::uint32_t exception_stack_overflow = 0xC00000FD;
inline constexpr std::uint32_t status_float_multiple_faults = 0xC00002B4;
inline constexpr std::uint32_t status_float_multiple_traps = 0xC00002B5;
inline constexpr std::uint32_t exception_datatype_misalignment = 0x80000002;
inline constexpr std::uint32_t exception_breakpoint = 0x80000003;
inline constexpr std::uint32_t exception_single_step = 0x80000004;
// The code of a thrown C++ exception on the original platform; never produced by this layer.
inline constexpr std::uint32_t exception_cpp_exception = 0xE06D7363;

// The part of an exception record the libraries read: the code and the first two parameters.
struct exception_record {
    std::uint32_t exception_code;
    std::uint32_t number_parameters;
    std::uintptr_t exception_information[2];
};

// Filter decisions.
inline constexpr int exception_continue_execution = -1;
inline constexpr int exception_continue_search = 0;
inline constexpr int exception_execute_handler = 1;

// A filter runs inside the signal handler, on the faulting thread, with the five signals
// blocked: it must be signal-safe. `context` is the one given to run_guarded.
using exception_filter = int (*)(void* context, const exception_record& record) noexcept;

enum class guarded_result { returned, handled, failed };

// run_guarded: runs body(body_context) in a region filtered by filter(filter_context, ...).
// Returns returned when `body` returned, handled when a filter of this region chose to run
// the handler, failed (errno set: ENOMEM when the alternate stack cannot be allocated) when
// the region could not be opened; `body` has not run then. An exception thrown by `body` passes
// through unchanged after the region is closed.
VELTRA_PLATFORM_API guarded_result run_guarded(void (*body)(void*), void* body_context,
                                               exception_filter filter, void* filter_context);

// unhandled_exception_filter: the system's own decision for an unhandled exception: continue
// the search when a debugger is attached (it gets the exception), otherwise run the handler
// (the exception counts as dealt with). Signal-safe.
VELTRA_PLATFORM_API int unhandled_exception_filter(const exception_record& record) noexcept;

// ---------------------------------------------------------------------------------------------
// Floating-point control (_clearfp, _controlfp_s) for both the x87 unit and SSE.
//
// Exception-mask bits of the control word: a set bit masks (silences) the exception.
inline constexpr std::uint32_t em_inexact = 0x00001;
inline constexpr std::uint32_t em_underflow = 0x00002;
inline constexpr std::uint32_t em_overflow = 0x00004;
inline constexpr std::uint32_t em_zerodivide = 0x00008;
inline constexpr std::uint32_t em_invalid = 0x00010;
inline constexpr std::uint32_t em_denormal = 0x80000;
inline constexpr std::uint32_t mcw_em = 0x8001F;

// clearfp: clears the pending exception flags of both units; returns the flags that were set,
// in the bit positions of the masks. Signal-safe.
VELTRA_PLATFORM_API std::uint32_t clearfp() noexcept;

// controlfp_s: validates its parameters: a mask with bits outside mcw_em is an invalid
// parameter (see below) and gives EINVAL with the control word unchanged. Otherwise writes the
// bits of `mask` from `new_value` into both units and, when `current` is not null, stores the
// resulting control word there (an exception counts as masked when both units mask it). Returns
// 0, or the errno value of an injected failure.
VELTRA_PLATFORM_API int controlfp_s(std::uint32_t* current, std::uint32_t new_value,
                                    std::uint32_t mask);

// ---------------------------------------------------------------------------------------------
// The C run-time's invalid-parameter handler (_set_invalid_parameter_handler). The run-time
// functions of the layer that validate their parameters (controlfp_s) call the handler with
// null texts, line 0 and reserved 0 when a parameter is invalid; when it returns, the function
// fails with EINVAL. The handler may throw: the exception passes through the function, which is
// therefore not noexcept. With no handler set, an invalid parameter ends the process at once
// (abort), as the original run-time does.
using invalid_parameter_handler = void (*)(const wchar_t* expression, const wchar_t* function,
                                           const wchar_t* file, unsigned line,
                                           std::uintptr_t reserved);

// Installs `handler` (null: none) process-wide and returns the previous one.
VELTRA_PLATFORM_API invalid_parameter_handler
set_invalid_parameter_handler(invalid_parameter_handler handler) noexcept;

// Called by the validating functions of the layer.
void invalid_parameter();

// ---------------------------------------------------------------------------------------------
// Debugger and modules by name (IsDebuggerPresent, DebugBreak, GetModuleHandleA, LoadLibraryA,
// GetProcAddress).
//
// The layer's modules stand in for the system's: "kernel32", always loaded, exports
// "IsDebuggerPresent"; "advapi32", loaded by load_library, exports "RegOpenKeyA",
// "RegQueryValueExA" and "RegCloseKey" (the registry operations below). Module names are
// compared without regard to case, function names exactly.

using module_handle = void*;
// A generic function pointer; cast to the function's own type before calling it.
using proc_address = void (*)();

using is_debugger_present_function = bool (*)() noexcept;

// is_debugger_present: true when a tracer is attached to the process (TracerPid of
// /proc/self/status). Signal-safe.
VELTRA_PLATFORM_API bool is_debugger_present() noexcept;

// debug_break: raises a breakpoint (int3) in the calling thread. Signal-safe.
VELTRA_PLATFORM_API void debug_break() noexcept;

// get_module_handle: the handle of the loaded module `name`; null with error_mod_not_found when
// it is unknown or not loaded.
VELTRA_PLATFORM_API module_handle get_module_handle(const char* name) noexcept;
// load_library: loads the module `name` (never unloaded) and returns its handle; null with
// error_mod_not_found when it is unknown.
VELTRA_PLATFORM_API module_handle load_library(const char* name) noexcept;
// get_proc_address: the function `name` exported by `module`; null with error_proc_not_found
// when the module does not export it, error_invalid_handle when `module` is not a handle.
VELTRA_PLATFORM_API proc_address get_proc_address(module_handle module, const char* name) noexcept;

inline constexpr std::uint32_t error_proc_not_found = 127;

// ---------------------------------------------------------------------------------------------
// Registry (RegOpenKeyA, RegQueryValueExA, RegCloseKey), read-only. The layer keeps the
// registry in the file system: the hive HKEY_LOCAL_MACHINE is the directory
// "$VELTRA_PLATFORM_REGISTRY/HKEY_LOCAL_MACHINE" (default root "/etc/veltra/registry"), a key
// is a directory below it (backslashes in key paths separate directories), and a value is a
// regular file in its key's directory, named by the value name, holding the value's text
// (type reg_sz; one trailing newline is not part of the value). Key and value names "." and ".."
// and value names containing '/' name nothing. Each operation returns 0 or an error number and
// leaves the last error alone. All are signal-safe.

// A key handle: a predefined hive or an opened key.
using hkey = std::uintptr_t;
inline constexpr hkey hkey_local_machine = 0x80000002;
inline constexpr std::uint32_t reg_sz = 1;

using reg_open_key_function = std::int32_t (*)(hkey key, const char* sub_key,
                                               hkey* result) noexcept;
using reg_query_value_function = std::int32_t (*)(hkey key, const char* value_name,
                                                  std::uint32_t* reserved, std::uint32_t* type,
                                                  unsigned char* data,
                                                  std::uint32_t* data_length) noexcept;
using reg_close_key_function = std::int32_t (*)(hkey key) noexcept;

// reg_open_key: opens `sub_key` of `key` (null or empty: the key itself) into *result;
// error_file_not_found when it does not exist, error_access_denied when it may not be read,
// error_invalid_handle for a bad `key`.
VELTRA_PLATFORM_API std::int32_t reg_open_key(hkey key, const char* sub_key, hkey* result) noexcept;
// reg_query_value: `reserved` must be null (else error_invalid_parameter). Stores the type
// (reg_sz) when `type` is not null; with `data` null stores the size the value needs, its
// terminator included, in *data_length; otherwise copies the value and a terminator into `data`
// when *data_length bytes hold them and stores the size used, or fails with error_more_data
// and the size needed. error_file_not_found when the value does not exist.
VELTRA_PLATFORM_API std::int32_t reg_query_value(hkey key, const char* value_name,
                                                 std::uint32_t* reserved, std::uint32_t* type,
                                                 unsigned char* data,
                                                 std::uint32_t* data_length) noexcept;
// reg_close_key: closes an opened key; error_invalid_handle for anything else.
VELTRA_PLATFORM_API std::int32_t reg_close_key(hkey key) noexcept;

// ---------------------------------------------------------------------------------------------
// Events and processes (CreateEventA, CreateProcessA, WaitForMultipleObjects, CloseHandle,
// GetCurrentProcessId). A handle of these objects is a file descriptor: an event is an eventfd
// (signalled while its count is not zero; another process signals it by writing an 8-byte
// count to the descriptor it inherited under the same number), a process is a pidfd
// (signalled when the process has ended; Linux 5.3 or later). Handles are never 0. All of these
// operations are signal-safe.

// The same handle type as the process-times section.
using handle = void*;

// 12 bytes with 4-byte words, as the system lays it out.
struct security_attributes {
    std::uint32_t length;
    void* security_descriptor;
    bool inherit_handle;
};
static_assert(sizeof(void*) != 4 || sizeof(security_attributes) == 12);

// create_event: a manual-reset event without a name, initially signalled or not; inheritable by
// started processes when `attributes` asks for it. Null on failure: error_not_supported for an
// automatic-reset or named event, error_not_enough_memory when the system has no room.
VELTRA_PLATFORM_API handle create_event(const security_attributes* attributes, bool manual_reset,
                                        bool initial_state, const char* name) noexcept;

// close_handle: closes an event or process handle (a process that has ended is reaped; one still
// running goes on). False with error_invalid_handle for anything else.
VELTRA_PLATFORM_API bool close_handle(handle object) noexcept;

VELTRA_PLATFORM_API std::uint32_t get_current_process_id() noexcept;

// The Windows-style error number for an errno value, for the operations of the layer.
std::uint32_t error_from_errno(int error_number) noexcept;

// The start-up record as the system lays it out, so that its size (cb) is the system's: 68 bytes
// with 4-byte words. There are no windows, desktops or consoles here: the layer reads none of it.
struct startup_info {
    std::uint32_t cb;
    char* reserved;
    char* desktop;
    char* title;
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t x_size;
    std::uint32_t y_size;
    std::uint32_t x_count_chars;
    std::uint32_t y_count_chars;
    std::uint32_t fill_attribute;
    std::uint32_t flags;
    std::uint16_t show_window;
    std::uint16_t reserved2_size;
    unsigned char* reserved2;
    handle standard_input;
    handle standard_output;
    handle standard_error;
};
static_assert(sizeof(void*) != 4 || sizeof(startup_info) == 68);
inline constexpr std::uint32_t startf_useshowwindow = 0x1;
inline constexpr std::uint16_t sw_shownormal = 1;

struct process_information {
    handle process;
    std::uint32_t process_id;
};

// create_process: starts the program named by the first word of `command_line`, found through
// PATH when it holds no '/', without a shell, passing the words as its arguments. Words are
// separated by blanks and tabs; double quotes group blanks into a word and are removed; there
// are no other escapes. At most 4095 characters and 63 words. The process inherits every
// descriptor that is not close-on-exec, so it holds inheritable handles under the same
// numbers. Supported: no application name, null attributes, inherit_handles true, creation
// flags 0, the caller's environment (null) and current directory (null); anything else fails
// with error_not_supported, a missing or malformed command line with error_invalid_parameter.
// A program that cannot be started fails with error_file_not_found (missing) or
// error_access_denied (not executable). On success stores the process handle and id.
VELTRA_PLATFORM_API bool create_process(const char* application_name, char* command_line,
                                        const security_attributes* process_attributes,
                                        const security_attributes* thread_attributes,
                                        bool inherit_handles, std::uint32_t creation_flags,
                                        void* environment, const char* current_directory,
                                        const startup_info* startup,
                                        process_information* information) noexcept;

inline constexpr std::uint32_t wait_object_0 = 0;
inline constexpr std::uint32_t wait_timeout = 258;
inline constexpr std::uint32_t wait_failed = 0xFFFFFFFF;
inline constexpr std::uint32_t infinite = 0xFFFFFFFF;

// wait_for_multiple_objects: waits up to `milliseconds` (infinite: no limit) until one of the
// `count` handles (1 to 64) is signalled and returns wait_object_0 plus the lowest index of a
// signalled one, or wait_timeout. Waiting for all (wait_all true) is not supported. wait_failed
// with error_invalid_parameter or error_invalid_handle for bad arguments.
VELTRA_PLATFORM_API std::uint32_t wait_for_multiple_objects(std::uint32_t count,
                                                            const handle* handles, bool wait_all,
                                                            std::uint32_t milliseconds) noexcept;

// ---------------------------------------------------------------------------------------------
// Fork handlers (pthread_atfork): what a library that holds locks of its own must do so that a
// child process never inherits a lock held by a thread that does not exist in it.

using fork_handler = void (*)();

// register_fork_handlers: from now on, every fork of the process calls `prepare` in the forking
// thread before the fork, then `parent` in the parent and `child` in the child once it is made.
// Handlers registered later run their `prepare` earlier and their `parent` and `child` later.
// Any of the three may be null. Registrations cannot be undone: the handlers must stay valid for
// the life of the process. False with error_not_enough_memory when the registration cannot be
// kept.
VELTRA_PLATFORM_API bool register_fork_handlers(fork_handler prepare, fork_handler parent,
                                                fork_handler child) noexcept;

// ---- end of services: each service adds its section above this line ----

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_PLATFORM_HPP
