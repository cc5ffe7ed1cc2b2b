# Install rules for the whole suite: the public headers, the CMake package
# (find_package(veltra CONFIG COMPONENTS ...)) and the pkg-config files written by
# veltra_add_library. Included after every library has been declared.
include(CMakePackageConfigHelpers)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/veltra DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS veltra_platform EXPORT veltra_targets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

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
