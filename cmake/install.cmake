# Installation: header, library, CMake package configuration and pkg-config file; the tools
# with the manual page and the demo's installation. Every rule names the component it belongs
# to, along which the Debian packages are cut (cmake/packaging.cmake):
#   runtime  the shared library
#   dev      the header, the library's link-time name, the CMake and pkg-config files
#   tools    mbus-scan, mbus-gateway-sim, the manual page, the scenarios and their frames
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS Korvex_MBus_Scan EXPORT Korvex_MBus_ScanTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES include/Korvex_MBus_Scan.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

install(EXPORT Korvex_MBus_ScanTargets NAMESPACE Korvex_MBus_Scan::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Korvex_MBus_Scan COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/Korvex_MBus_ScanConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/Korvex_MBus_ScanConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Korvex_MBus_Scan)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/Korvex_MBus_ScanConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/Korvex_MBus_ScanConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/Korvex_MBus_ScanConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Korvex_MBus_Scan COMPONENT dev)

if(NOT WIN32)
  # The prefix is found from the file's own place, so that an installation under another
  # prefix (cmake --install --prefix, a package root) still points at itself.
  file(RELATIVE_PATH KORVEX_PC_PREFIX_FROM_PCFILEDIR
    "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
  string(REGEX REPLACE "/$" "" KORVEX_PC_PREFIX_FROM_PCFILEDIR "${KORVEX_PC_PREFIX_FROM_PCFILEDIR}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/Korvex_MBus_Scan.pc.in ${CMAKE_CURRENT_BINARY_DIR}/Korvex_MBus_Scan.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/Korvex_MBus_Scan.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT dev)
endif()

# ---- the tools ----
# A library directory the dynamic linker searches anyway (/usr/lib/<multiarch>) needs no
# search path in the executables; any other prefix gets one relative to the executable.
list(FIND CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" KORVEX_LIBDIR_IS_SYSTEM)
if(TARGET mbus-scan)
  install(TARGETS mbus-scan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  if(NOT WIN32 AND KORVEX_LIBDIR_IS_SYSTEM EQUAL -1)
    set_target_properties(mbus-scan PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
endif()
if(TARGET mbus-gateway-sim)
  install(TARGETS mbus-gateway-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()

# The manual page, compressed where man expects it so (gzip -n: no name or time inside, so
# that two builds give the same bytes).
set(KORVEX_MAN_PAGE ${PROJECT_SOURCE_DIR}/docs/mbus-scan.1)
find_program(KORVEX_GZIP gzip)
if(NOT WIN32 AND KORVEX_GZIP)
  set(KORVEX_MAN_PAGE_GZ ${CMAKE_CURRENT_BINARY_DIR}/man/mbus-scan.1.gz)
  add_custom_command(OUTPUT ${KORVEX_MAN_PAGE_GZ}
    COMMAND ${CMAKE_COMMAND} -E copy ${KORVEX_MAN_PAGE} ${CMAKE_CURRENT_BINARY_DIR}/man/mbus-scan.1
    COMMAND ${KORVEX_GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/man/mbus-scan.1
    DEPENDS ${KORVEX_MAN_PAGE}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(korvex_man_page ALL DEPENDS ${KORVEX_MAN_PAGE_GZ})
  install(FILES ${KORVEX_MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
else()
  install(FILES ${KORVEX_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endif()

# The demo's installation: the simulator's scenarios and the corpus frames they name. A
# scenario names its frames relative to itself, in the source tree three levels up
# (../../../tests/corpus/...); installed, the frames sit beside the scenarios
# (<datadir>/korvex-mbus-scan/{scenarios,corpus}) and the scenarios are rewritten to say so.
# mbus-scan demo finds <bindir>/../share/korvex-mbus-scan/scenarios/demo.json by itself, and
# the installed scenarios serve mbus-gateway-sim --scenario as they are.
set(KORVEX_SCENARIO_SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/gateway-sim/scenarios)
set(KORVEX_DATA_DIR ${CMAKE_INSTALL_DATADIR}/korvex-mbus-scan)
if((TARGET mbus-scan OR TARGET mbus-gateway-sim) AND IS_DIRECTORY ${KORVEX_SCENARIO_SOURCE_DIR})
  file(GLOB korvex_scenarios CONFIGURE_DEPENDS ${KORVEX_SCENARIO_SOURCE_DIR}/*.json)
  set(korvex_corpus_files "")
  set(korvex_corpus_folders "")
  foreach(scenario IN LISTS korvex_scenarios)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${scenario})
    file(READ ${scenario} text)
    # Every string that leads out of the scenario folder must be a corpus file.
    string(REGEX MATCHALL "\"\\.\\./[^\"]*\"" references "${text}")
    foreach(reference IN LISTS references)
      string(REGEX REPLACE "^\"(.*)\"$" "\\1" relative "${reference}")
      get_filename_component(target "${KORVEX_SCENARIO_SOURCE_DIR}/${relative}" ABSOLUTE)
      file(RELATIVE_PATH in_corpus ${PROJECT_SOURCE_DIR}/tests/corpus "${target}")
      if(in_corpus MATCHES "^\\.\\./" OR NOT EXISTS "${target}")
        message(FATAL_ERROR "${scenario} names ${relative}, which is not a file of tests/corpus: "
                            "the installed scenario could not find it")
      endif()
      list(APPEND korvex_corpus_files ${in_corpus})
      string(REPLACE "${reference}" "\"../corpus/${in_corpus}\"" text "${text}")
    endforeach()
    get_filename_component(name ${scenario} NAME)
    set(installed ${CMAKE_CURRENT_BINARY_DIR}/scenarios/${name})
    if(EXISTS ${installed})
      file(READ ${installed} previous)
    else()
      set(previous "")
    endif()
    if(NOT previous STREQUAL text)
      file(WRITE ${installed} "${text}")
    endif()
    install(FILES ${installed} DESTINATION ${KORVEX_DATA_DIR}/scenarios COMPONENT tools)
  endforeach()
  list(REMOVE_DUPLICATES korvex_corpus_files)
  foreach(file IN LISTS korvex_corpus_files)
    get_filename_component(folder ${file} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/tests/corpus/${file} DESTINATION ${KORVEX_DATA_DIR}/corpus/${folder}
      COMPONENT tools)
    # Each corpus folder's README tells where its frames come from and what they hold.
    list(APPEND korvex_corpus_folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES korvex_corpus_folders)
  foreach(folder IN LISTS korvex_corpus_folders)
    if(EXISTS ${PROJECT_SOURCE_DIR}/tests/corpus/${folder}/README.md)
      install(FILES ${PROJECT_SOURCE_DIR}/tests/corpus/${folder}/README.md
        DESTINATION ${KORVEX_DATA_DIR}/corpus/${folder} COMPONENT tools)
    endif()
  endforeach()
endif()
