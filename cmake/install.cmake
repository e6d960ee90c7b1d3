# Installation: header, library, CMake package configuration and pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS Korvex_MBus_Scan EXPORT Korvex_MBus_ScanTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/Korvex_MBus_Scan.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT Korvex_MBus_ScanTargets NAMESPACE Korvex_MBus_Scan::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Korvex_MBus_Scan)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/Korvex_MBus_ScanConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/Korvex_MBus_ScanConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Korvex_MBus_Scan)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/Korvex_MBus_ScanConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/Korvex_MBus_ScanConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/Korvex_MBus_ScanConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Korvex_MBus_Scan)

if(NOT WIN32)
  # The prefix is found from the file's own place, so that an installation under another
  # prefix (cmake --install --prefix, a package root) still points at itself.
  file(RELATIVE_PATH KORVEX_PC_PREFIX_FROM_PCFILEDIR
    "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
  string(REGEX REPLACE "/$" "" KORVEX_PC_PREFIX_FROM_PCFILEDIR "${KORVEX_PC_PREFIX_FROM_PCFILEDIR}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/Korvex_MBus_Scan.pc.in ${CMAKE_CURRENT_BINARY_DIR}/Korvex_MBus_Scan.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/Korvex_MBus_Scan.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

# The command-line host and its manual page.
if(TARGET mbus-scan)
  install(TARGETS mbus-scan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT WIN32)
    set_target_properties(mbus-scan PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../docs/mbus-scan.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
