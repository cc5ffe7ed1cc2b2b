# Windows builds made on Linux: every program of the tree runs under Wine
# (CMAKE_CROSSCOMPILING_EMULATOR, used by CTest and by the discovery of GoogleTest's tests), in a
# Wine prefix of the tree's own (build/<tree>/wine, created on first use), with the MinGW
# run-time DLLs found where the cross-compiler keeps them. The suite's DLLs and programs share one
# folder (bin/), where Windows looks for a program's DLLs first.
#
# 32-bit Wine needs a kernel that runs 32-bit programs; VELTRA_WINE_RUNS says whether this
# machine's Wine runs the tree's programs, and VELTRA_WINE_SKIP_REASON why not.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(gcc_runtime ${libgcc} DIRECTORY)
set(VELTRA_WINE_RUNTIME "${gcc_runtime}:${CMAKE_FIND_ROOT_PATH}/lib")
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/wine_run.sh
    ${PROJECT_BINARY_DIR}/wine ${VELTRA_WINE_RUNTIME})

set(VELTRA_WINE_RUNS ON)
set(VELTRA_WINE_SKIP_REASON "")
find_program(VELTRA_WINE wine)
if(NOT VELTRA_WINE)
    set(VELTRA_WINE_RUNS OFF)
    set(VELTRA_WINE_SKIP_REASON "Wine is not installed (scripts/setup installs it)")
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT EXISTS /usr/lib/wine/wine)
    set(VELTRA_WINE_RUNS OFF)
    set(VELTRA_WINE_SKIP_REASON
        "32-bit Wine (wine32) is not installed: scripts/setup installs it only where the kernel runs 32-bit programs itself, since under the user-mode emulator it does not start")
endif()

#   veltra_add_skipped_test(<name> <reason>)
# A test that does not run on this machine and says why.
function(veltra_add_skipped_test name reason)
    add_test(NAME ${name} COMMAND sh -c "echo \"$1\"; exit 77" sh "${reason}")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
