# Test helpers: GoogleTest built from Debian's sources with our own flags (so the 32-bit tree
# gets a 32-bit GoogleTest), one executable per library, and the exported-symbol check.
include(GoogleTest)

set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

#   veltra_add_test(<name> SOURCES <file>... [LINKS <target>...])
function(veltra_add_test name)
    cmake_parse_arguments(arg "" "" "SOURCES;LINKS" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LINKS} GTest::gtest GTest::gmock GTest::gtest_main
                                          veltra_warnings)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    # Test code is compiled unoptimised: it compiles in half the time, and what the tests
    # measure is the libraries, which keep their own flags.
    target_compile_options(${name} PRIVATE -O0)
    if(VELTRA_DEBUG_VARIANTS)
        target_compile_definitions(${name} PRIVATE VELTRA_DEBUG_VARIANT=1)
    endif()
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

#   veltra_check_exports(<library> <expected-file>)
# The library's exported functions and data (demangled), less the type information of the
# exception types that must cross library boundaries, must be exactly the expected list.
function(veltra_check_exports name expected)
    add_test(NAME ${name}.exports
             COMMAND ${PROJECT_SOURCE_DIR}/tests/check_exports.sh $<TARGET_FILE:veltra_${name}>
                     ${CMAKE_CURRENT_SOURCE_DIR}/${expected})
endfunction()
