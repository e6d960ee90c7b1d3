# Debian packages through CPack, cut along the install components (cmake/install.cmake):
#   libkorvex-mbus-scan<soversion>  runtime  the shared library
#   libkorvex-mbus-scan-dev         dev      header, link-time name, CMake and pkg-config files
#   korvex-mbus-scan-tools          tools    mbus-scan, mbus-gateway-sim, manual page, bash
#                                            completion, the demo's scenarios and frames
# scripts/package-deb configures a build with KORVEX_DEB_PACKAGES=ON and the /usr prefix, runs
# cpack and lintian; scripts/deb-test installs the packages and tries them.
option(KORVEX_DEB_PACKAGES "Configure the build for the Debian packages (cpack -G DEB)" OFF)
if(NOT KORVEX_DEB_PACKAGES OR WIN32)
  return()
endif()

set(KORVEX_DEB_MAINTAINER "Korvex_MBus_Scan maintainers <maintainers@korvex-mbus-scan.example>"
  CACHE STRING "Maintainer field of the Debian packages and their changelog")
set(KORVEX_DEB_RELEASE 1 CACHE STRING "Debian revision of the packages (the number after the hyphen)")

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  # GNUInstallDirs gives the multiarch library directory only for /usr, and the packages'
  # paths are the ones configured here.
  message(FATAL_ERROR "KORVEX_DEB_PACKAGES needs -DCMAKE_INSTALL_PREFIX=/usr (is ${CMAKE_INSTALL_PREFIX})")
endif()

# The package of a shared library is named after its soname: libKorvex_MBus_Scan.so.1 gives
# libkorvex-mbus-scan1 (lower case, no underscores in a package name).
get_target_property(korvex_soversion Korvex_MBus_Scan SOVERSION)
get_target_property(korvex_output_name Korvex_MBus_Scan OUTPUT_NAME)
if(NOT korvex_output_name)
  set(korvex_output_name Korvex_MBus_Scan)
endif()
string(TOLOWER "lib${korvex_output_name}" korvex_lib_package)
string(REPLACE "_" "-" korvex_lib_package "${korvex_lib_package}")
set(KORVEX_DEB_RUNTIME_PACKAGE ${korvex_lib_package}${korvex_soversion})
set(KORVEX_DEB_DEV_PACKAGE ${korvex_lib_package}-dev)
set(KORVEX_DEB_TOOLS_PACKAGE korvex-mbus-scan-tools)
set(KORVEX_DEB_VERSION ${PROJECT_VERSION}-${KORVEX_DEB_RELEASE})

# The packaged mbus-scan looks for its demo scenario where the package puts it rather than in
# this source tree, so that no path of the build machine stays in the binary (and the test of
# the installed package proves the installed scenario works).
if(TARGET mbus-scan)
  get_target_property(korvex_defs mbus-scan COMPILE_DEFINITIONS)
  if(NOT korvex_defs MATCHES "MBUS_SCAN_SCENARIO_DIR=")
    message(WARNING "mbus-scan has no MBUS_SCAN_SCENARIO_DIR definition any more: check where the "
                    "packaged demo finds its scenario")
  endif()
  list(FILTER korvex_defs EXCLUDE REGEX "^MBUS_SCAN_SCENARIO_DIR=")
  list(APPEND korvex_defs "MBUS_SCAN_SCENARIO_DIR=\"${CMAKE_INSTALL_FULL_DATADIR}/korvex-mbus-scan/scenarios\"")
  set_property(TARGET mbus-scan PROPERTY COMPILE_DEFINITIONS "${korvex_defs}")
endif()

# ---- /usr/share/doc/<package>: copyright and changelog.Debian.gz of every package ----
# The changelog's date is SOURCE_DATE_EPOCH when set (scripts/package-deb sets it to the
# time of the last commit), so that the same sources give the same packages.
if(NOT KORVEX_GZIP)
  message(FATAL_ERROR "KORVEX_DEB_PACKAGES needs gzip")
endif()
string(TIMESTAMP KORVEX_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND ${KORVEX_GZIP} -9nc ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
          > ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
  COMMENT "Compressing the Debian changelog")
add_custom_target(korvex_deb_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian.gz)

foreach(component runtime dev tools)
  string(TOUPPER ${component} upper)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
                ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${KORVEX_DEB_${upper}_PACKAGE} COMPONENT ${component})
  # lintian's overrides, where a package has any (each says why).
  if(EXISTS ${PROJECT_SOURCE_DIR}/packaging/${component}.lintian-overrides)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/${component}.lintian-overrides
      DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component}
      RENAME ${KORVEX_DEB_${upper}_PACKAGE})
  endif()
endforeach()

# ---- CPack ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvex-mbus-scan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KORVEX_DEB_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_CURRENT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KORVEX_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SOURCE korvex-mbus-scan)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Dependencies on other packages' libraries come from dpkg-shlibdeps. The tools' own library
# is in no installed package yet: it is found in this build tree, and the dependency on its
# package is the component dependency below, of the very same version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_CURRENT_BINARY_DIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The shlibs file of the library's package tells dpkg-shlibdeps, for whatever is built against
# the library, which package gives it (only a package with a shared library gets one).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# A rule that names no component (the bash completion's, in the tools' own CMakeLists.txt)
# lands in CMake's default component; that one, and any other component but these three, goes
# into the tools package, which is a group of the tools' name holding them all.
get_cmake_property(korvex_components COMPONENTS)
set(korvex_other_components ${korvex_components})
list(REMOVE_ITEM korvex_other_components runtime dev tools)
if(korvex_other_components)
  message(STATUS "Debian packages: components ${korvex_other_components} go into ${KORVEX_DEB_TOOLS_PACKAGE}")
endif()
set(CPACK_COMPONENTS_ALL runtime dev tools ${korvex_other_components})
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${KORVEX_DEB_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The dynamic linker's cache is refreshed through dpkg's ldconfig trigger. (CPack adds an
# ldconfig call to postinst and postrm of its own as well, which lintian warns about.)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/packaging/runtime/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/packaging/runtime/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"M-Bus meter scanning through an Ethernet gateway (shared library)
Korvex_MBus_Scan finds every meter of an M-Bus installation through an
Ethernet gateway over UDP: wired slaves by primary or secondary address
search, radio meters by reception (AES-128 mode 5 with keys the host hands
in). It decodes their data records and writes what it found as XML files.
A host drives it through a small C interface with two callbacks.

This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${KORVEX_DEB_DEV_PACKAGE})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION
"M-Bus meter scanning through an Ethernet gateway (development files)
Korvex_MBus_Scan finds every meter of an M-Bus installation through an
Ethernet gateway over UDP and writes what it found as XML files.

This package holds what a host is built with: the C header, the library's
link-time name, the CMake package (find_package(Korvex_MBus_Scan)) and the
pkg-config file (Korvex_MBus_Scan).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${KORVEX_DEB_TOOLS_PACKAGE})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
"M-Bus meter scanning through an Ethernet gateway (command-line tools)
mbus-scan scans a wired M-Bus installation or receives radio meters through
an Ethernet gateway with the Korvex_MBus_Scan library, shows every meter with
its decoded values, writes the XML files and an installation report, and
decodes captured frames offline. 'mbus-scan demo' runs the whole scan against
a simulated gateway on a loopback address, without hardware.

mbus-gateway-sim is that simulated gateway on its own (wired slaves and radio
meters from a scenario file), for trying a host of the library.")

# The per-package settings above are read when CPack is included; the components are
# declared after it.
include(CPack)

cpack_add_component_group(tools)
cpack_add_component(runtime)
cpack_add_component(dev DEPENDS runtime)
cpack_add_component(tools GROUP tools DEPENDS runtime)
foreach(component IN LISTS korvex_other_components)
  cpack_add_component(${component} GROUP tools)
endforeach()
