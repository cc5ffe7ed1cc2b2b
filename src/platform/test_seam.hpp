// The test seam: making the next calls of an operation fail as the real service would.
#ifndef VELTRA_PLATFORM_TEST_SEAM_HPP
#define VELTRA_PLATFORM_TEST_SEAM_HPP

#include <cstdint>

#include "platform/api.hpp"

namespace veltra::platform {

// The operations whose failures can be injected, by service.
enum class operation : unsigned {
    // errors
    format_message,
    strerror,
    // time
    query_performance_counter,
    query_performance_frequency,
    // process times
    get_process_times,
    get_thread_times,
    clock,
    // memory regions
    get_system_info,
    get_tick_count,
    virtual_alloc,
    virtual_query,
    virtual_free,
    // random: the cryptographic providers and the source behind them
    crypt_enum_providers,
    crypt_acquire_context,
    crypt_gen_random,
    crypt_release_context,
    get_random,
    // stack capture and modules
    capture_stack_back_trace,
    query_module_region,
    get_module_file_name,
    // traps
    run_guarded,
    // floating point
    controlfp_s,
    // debugger: modules by name
    get_module_handle,
    load_library,
    get_proc_address,
    // registry
    reg_open_key,
    reg_query_value,
    reg_close_key,
    // events and processes
    create_event,
    create_process,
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

}  // namespace veltra::platform

#endif  // VELTRA_PLATFORM_TEST_SEAM_HPP
