# Test helpers: GoogleTest, one executable per library, and the exported-symbol check.
#
# GoogleTest is built once per target, not once per tree: the 64-bit Linux trees use Debian's
# prebuilt libraries (libgtest-dev); the others build Debian's sources (googletest) with their
# toolchain, once, in the first tree configured: the 32-bit Linux trees under
# build/googletest-x86, the Windows trees under build/googletest-win<bits>.
include(GoogleTest)

if(CMAKE_SIZEOF_VOID_P EQUAL 8 AND NOT WIN32)
    find_package(GTest 1.12 REQUIRED CONFIG)
else()
    if(WIN32)
        set(googletest_tag win${VELTRA_ADDRESS_BITS})
    else()
        set(googletest_tag x86)
    endif()
    set(VELTRA_GOOGLETEST_DIR ${PROJECT_SOURCE_DIR}/build/googletest-${googletest_tag} CACHE PATH
        "Where the trees of this target share their GoogleTest build")
    set(dir ${VELTRA_GOOGLETEST_DIR})
    file(MAKE_DIRECTORY ${dir})
    file(LOCK ${dir}/.lock)
    if(NOT EXISTS ${dir}/install/done)
        message(STATUS "Building GoogleTest for ${dir}")
        execute_process(
            COMMAND ${CMAKE_COMMAND} -S /usr/src/googletest -B ${dir}/build
                    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
                    -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
                    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=${dir}/install
            COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
        execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir}/build -j
                        COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
        execute_process(COMMAND ${CMAKE_COMMAND} --install ${dir}/build
                        COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
        file(TOUCH ${dir}/install/done)
    endif()
    file(LOCK ${dir}/.lock RELEASE)
    find_package(GTest 1.12 REQUIRED CONFIG PATHS ${dir}/install NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
endif()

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
    # GoogleTest's header is most of a test file's compile time: a test program's files are
    # compiled as one unit, so it is read once per program, not once per file.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    if(WIN32 AND NOT VELTRA_WINE_RUNS)
        # The program is built (and its DLLs' exports checked) but cannot run on this machine.
        veltra_add_skipped_test(${name} "${VELTRA_WINE_SKIP_REASON}")
    elseif(WIN32)
        # Listed under Wine when CTest runs, not at every build.
        gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST
                             DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
    else()
        gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    endif()
endfunction()

#   veltra_check_exports(<library> <expected-file>)
# The library's exported functions and data (demangled), less the type information of the
# exception types that must cross library boundaries, must be exactly the expected list.
function(veltra_check_exports name expected)
    add_test(NAME ${name}.exports
             COMMAND ${PROJECT_SOURCE_DIR}/tests/check_exports.sh $<TARGET_FILE:veltra_${name}>
                     ${CMAKE_CURRENT_SOURCE_DIR}/${expected})
endfunction()

# The same check against `text`, a list derived at configure time from the list `expected` of
# this folder (another address model's or system's spelling of it), written to the build tree.
function(veltra_check_derived_exports name expected text)
    set(derived ${CMAKE_CURRENT_BINARY_DIR}/${expected})
    file(WRITE ${derived} "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${expected})
    add_test(NAME ${name}.exports
             COMMAND ${PROJECT_SOURCE_DIR}/tests/check_exports.sh $<TARGET_FILE:veltra_${name}>
                     ${derived})
endfunction()
