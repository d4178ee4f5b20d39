# Installs the library and its public header and exports the package, so that a user's game
# builds with find_package(temlo) and target_link_libraries(mygame temlo::temlo).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
install(TARGETS temlo temlo_options EXPORT temloTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/temlo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT temloTargets NAMESPACE temlo:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/temlo)
configure_package_config_file(cmake/temloConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/temloConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/temlo)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/temloConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/temloConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/temloConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/temlo)
