# Install rules for the whole suite: the public headers, the CMake package
# (find_package(veltra CONFIG COMPONENTS ...)), the pkg-config files written by
# veltra_add_library and, on Windows, the MinGW run-time DLLs. Included after every library has
# been declared.
include(CMakePackageConfigHelpers)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/veltra DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS veltra_platform EXPORT veltra_targets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# A Windows tree installs the MinGW run-time DLLs that its DLLs import beside them in bin/: a
# program there runs with the installed folder alone.
if(WIN32)
    get_property(deliverables GLOBAL PROPERTY VELTRA_DELIVERABLES)
    set(dlls "")
    foreach(target IN LISTS deliverables ITEMS veltra_platform)
        list(APPEND dlls $<TARGET_FILE:${target}>)
    endforeach()
    install(CODE "
        set(VELTRA_RUNTIME_DLLS \"${dlls}\")
        set(VELTRA_RUNTIME_COMPILER \"${CMAKE_CXX_COMPILER}\")
        set(VELTRA_RUNTIME_OBJDUMP \"${CMAKE_OBJDUMP}\")
        set(VELTRA_RUNTIME_DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        include(\"${PROJECT_SOURCE_DIR}/cmake/veltra_install_runtime.cmake\")")
endif()

set(VELTRA_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/veltra)
install(EXPORT veltra_targets NAMESPACE veltra:: DESTINATION ${VELTRA_PACKAGE_DIR}
        FILE veltra-targets.cmake)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/veltra-config.cmake.in
    ${PROJECT_BINARY_DIR}/veltra-config.cmake INSTALL_DESTINATION ${VELTRA_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/veltra-config-version.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/veltra-config.cmake
              ${PROJECT_BINARY_DIR}/veltra-config-version.cmake
        DESTINATION ${VELTRA_PACKAGE_DIR})
