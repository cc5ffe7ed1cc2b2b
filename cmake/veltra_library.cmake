# Declares the deliverables of the suite.
#
#   veltra_add_library(<name> [DEBUG_VARIANT] SOURCES <file>... [LINKS <library>...])
#
# makes the shared library veltra_<name> (alias veltra::<name>) whose file is
#   libveltra_<name>-vc80-mt[-gd]-x<bits>-1_67.so      (Linux)
#   veltra_<name>-vc80-mt[-gd]-x<bits>-1_67.dll        (Windows, with its import library .lib)
# with hidden visibility by default: only what the library marks with its VELTRA_<NAME>_API macro
# is exported. LINKS names sibling libraries (without the veltra_ prefix). A library declared
# DEBUG_VARIANT is built as its debug variant when VELTRA_DEBUG_VARIANTS is on: "-gd" in its
# name, unoptimised, internal assertions compiled in (VELTRA_DEBUG_VARIANT). Its siblings in
# the same tree are then debug variants too, so the debug variant links the debug variants.

include(GNUInstallDirs)

math(EXPR VELTRA_ADDRESS_BITS "${CMAKE_SIZEOF_VOID_P} * 8")
set(VELTRA_TOOLSET_TAG "vc80-mt")
set(VELTRA_VERSION_TAG "1_67")

add_library(veltra_warnings INTERFACE)
target_compile_options(veltra_warnings INTERFACE -Wall -Wextra -Werror)

# Settings every library of ours shares, the internal platform layer included.
# On Windows a DLL exports only what is marked dllexport, so there is no visibility to set; its
# file name carries no "lib" prefix, and its import library has the DLL's name with ".lib".
function(veltra_apply_common_settings target)
    if(WIN32)
        set_target_properties(${target} PROPERTIES
            PREFIX ""
            IMPORT_PREFIX ""
            IMPORT_SUFFIX ".lib"
            VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
    else()
        set_target_properties(${target} PROPERTIES
            CXX_VISIBILITY_PRESET hidden
            VISIBILITY_INLINES_HIDDEN ON
            VERSION ${PROJECT_VERSION}
            SOVERSION ${PROJECT_VERSION_MAJOR}
            INSTALL_RPATH "$ORIGIN")
    endif()
    # The public headers need C++20; PUBLIC so it reaches every consumer, installed or not.
    target_compile_features(${target} PUBLIC cxx_std_20)
    target_link_libraries(${target} PRIVATE veltra_warnings)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()

# Writes veltra_<name>.pc (installed into <libdir>/pkgconfig). Its paths are relative to the
# file's own folder, so the suite can be installed under any prefix (cmake --install --prefix)
# or moved. It sets no language level: the consumer chooses C++20 or later.
function(veltra_write_pkg_config name siblings)
    set(VELTRA_PC_NAME ${name})
    get_target_property(VELTRA_PC_FILE veltra_${name} OUTPUT_NAME)
    list(TRANSFORM siblings PREPEND "veltra_" OUTPUT_VARIABLE VELTRA_PC_REQUIRES)
    string(REPLACE ";" " " VELTRA_PC_REQUIRES "${VELTRA_PC_REQUIRES}")
    file(RELATIVE_PATH VELTRA_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
    string(REGEX REPLACE "/$" "" VELTRA_PC_PREFIX "${VELTRA_PC_PREFIX}")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/veltra.pc.in
                   ${PROJECT_BINARY_DIR}/pkgconfig/veltra_${name}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/veltra_${name}.pc
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

function(veltra_add_library name)
    cmake_parse_arguments(arg "DEBUG_VARIANT" "" "SOURCES;LINKS" ${ARGN})
    set(target veltra_${name})
    add_library(${target} SHARED ${arg_SOURCES})
    add_library(veltra::${name} ALIAS ${target})
    veltra_apply_common_settings(${target})

    set(debug_tag "")
    if(arg_DEBUG_VARIANT AND VELTRA_DEBUG_VARIANTS)
        set(debug_tag "-gd")
        target_compile_definitions(${target} PRIVATE VELTRA_DEBUG_VARIANT=1)
        target_compile_options(${target} PRIVATE -O0 -g)
    endif()
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME "${target}-${VELTRA_TOOLSET_TAG}${debug_tag}-x${VELTRA_ADDRESS_BITS}-${VELTRA_VERSION_TAG}"
        EXPORT_NAME ${name})
    target_include_directories(${target} PUBLIC
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    foreach(sibling IN LISTS arg_LINKS)
        target_link_libraries(${target} PUBLIC veltra_${sibling})
    endforeach()
    target_link_libraries(${target} PRIVATE veltra_platform)
    if(NOT WIN32)
        target_link_options(${target} PRIVATE
            -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/veltra_exports.map)
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
            ${PROJECT_SOURCE_DIR}/cmake/veltra_exports.map)
    endif()

    set_property(GLOBAL APPEND PROPERTY VELTRA_DELIVERABLES ${target})
    if(VELTRA_INSTALL)
        install(TARGETS ${target} EXPORT veltra_targets
                LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
                RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
                ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
        veltra_write_pkg_config(${name} "${arg_LINKS}")
    endif()
endfunction()
