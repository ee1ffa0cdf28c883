# Headers, the CMake package and the pkg-config file. Libraries and plug-ins are installed where they are declared.

include(CMakePackageConfigHelpers)

install(DIRECTORY include/ ${VYR_GENERATED_INCLUDE_DIR}/ TYPE INCLUDE FILES_MATCHING PATTERN *.h)

set(VYR_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vyr)
install(EXPORT vyr NAMESPACE vyr:: FILE vyrTargets.cmake DESTINATION ${VYR_PACKAGE_DIR})
write_basic_package_version_file(vyrConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES cmake/vyrConfig.cmake ${PROJECT_BINARY_DIR}/vyrConfigVersion.cmake DESTINATION ${VYR_PACKAGE_DIR})

# Paths are relative to the file itself, so that an installed tree can be moved.
file(RELATIVE_PATH VYR_LIBDIR_TO_INCLUDEDIR ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/vyr.pc.in vyr.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vyr.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
