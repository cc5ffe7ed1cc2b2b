# Windows builds made on Linux: every program of the tree runs under Wine
# (CMAKE_CROSSCOMPILING_EMULATOR, used by CTest and by the discovery of GoogleTest's tests), in a
# Wine prefix of the tree's own (build/<tree>/wine, created on first use), with the MinGW
# run-time DLLs found where the cross-compiler keeps them. The suite's DLLs and programs share one
# folder (bin/), where Windows looks for a program's DLLs first.
#
# 32-bit Wine: the system's (wine32) where the kernel runs 32-bit programs; elsewhere a private
# root that scripts/setup prepares (scripts/wine32-root), run under QEMU 10's i386 emulator with
# a library of the tree's own preloaded (tests/trap_numbers). VELTRA_WINE_RUNS says whether this
# machine's Wine runs the tree's programs, and VELTRA_WINE_SKIP_REASON why not.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(gcc_runtime ${libgcc} DIRECTORY)
set(VELTRA_WINE_RUNTIME "${gcc_runtime}:${CMAKE_FIND_ROOT_PATH}/lib")
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/wine_run.sh
    ${PROJECT_BINARY_DIR}/wine ${VELTRA_WINE_RUNTIME})

set(VELTRA_WINE32_ROOT ${PROJECT_SOURCE_DIR}/build/wine32-root CACHE PATH
    "The private 32-bit Wine root and emulator (scripts/wine32-root), where there is no wine32")
set(VELTRA_WINE_RUNS ON)
set(VELTRA_WINE_SKIP_REASON "")
set(VELTRA_WINE_EMULATED OFF)
find_program(VELTRA_WINE wine)
if(NOT VELTRA_WINE)
    set(VELTRA_WINE_RUNS OFF)
    set(VELTRA_WINE_SKIP_REASON "Wine is not installed (scripts/setup installs it)")
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT EXISTS /usr/lib/wine/wine)
    if(EXISTS ${VELTRA_WINE32_ROOT}/.ready)
        set(VELTRA_WINE_EMULATED ON)
        set(VELTRA_TRAP_NUMBERS ${PROJECT_BINARY_DIR}/tests/trap_numbers/libtrap_numbers.so)
        list(APPEND CMAKE_CROSSCOMPILING_EMULATOR
             --root ${VELTRA_WINE32_ROOT} ${VELTRA_TRAP_NUMBERS})
    else()
        set(VELTRA_WINE_RUNS OFF)
        set(VELTRA_WINE_SKIP_REASON
            "32-bit Wine is neither installed nor prepared in ${VELTRA_WINE32_ROOT} (scripts/setup prepares it where the kernel runs no 32-bit program)")
    endif()
endif()

#   veltra_add_skipped_test(<name> <reason>)
# A test that does not run on this machine and says why.
function(veltra_add_skipped_test name reason)
    add_test(NAME ${name} COMMAND sh -c "echo \"$1\"; exit 77" sh "${reason}")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
