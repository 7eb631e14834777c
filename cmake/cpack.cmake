# Release packages from the install rules: on Linux a Debian package set
# (cpack -G DEB), from the Windows build one zip (cpack -G ZIP);
# scripts/package.sh makes both. Components, and the packages made of them:
#   runtime      libdarv0      the shared library
#   development  libdarv-dev   headers, darv.pc, the CMake package, libdarv.so
#   darvctl      darvctl       the utility, darvctl-serve, their man pages and
#                              completions
#   wireshark    (darvctl)     the Wireshark dissector, with the utility
#   sim          darv-sim      the simulator and its man page
#   python       python3-darv  the Python package, when an install rule
#                              puts files in that component
# Install rules under tools/ without a component of their own (the
# utility's completions) fall into darvctl (tools/CMakeLists.txt);
# scripts/package.sh fails when a file of `cmake --install` is in no
# Debian package. The zip holds runtime, development and the programs. The
# static library is not packaged: it is the tests' one, with their
# switches. Every version comes from project(VERSION).

set(DARV_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the packages")
set(DARV_PACKAGE_CONTACT "darv maintainers <maintainers@darv.example>" CACHE STRING
  "Maintainer of the Debian packages")
set(DARV_DEB_VERSION ${PROJECT_VERSION}-${DARV_PACKAGE_RELEASE})

# The programs.
set(DARV_PROGRAMS "")
if(TARGET darvctl)
  install(TARGETS darvctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT darvctl)
  list(APPEND DARV_PROGRAMS darvctl)
endif()
if(TARGET darv-sim)
  install(TARGETS darv-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)
  list(APPEND DARV_PROGRAMS darv-sim)
endif()
# The dashboard's server: installed beside darvctl (tools/CMakeLists.txt),
# with a man page of its own as it is a program of its own.
if(TARGET darvctl-serve)
  list(APPEND DARV_PROGRAMS darvctl-serve)
endif()
set(DARV_COMPONENT_darvctl darvctl)
set(DARV_COMPONENT_darvctl-serve darvctl)
set(DARV_COMPONENT_darv-sim sim)
set(DARV_SUMMARY_darvctl "find and configure networked serial device servers")
set(DARV_SUMMARY_darvctl-serve "the web dashboard and metrics server of darvctl serve and darvctl exporter")
set(DARV_SUMMARY_darv-sim "simulated networked serial device servers on loopback addresses")

# The release's date in CHANGELOG.md: the date of the man pages and of the
# Debian changelog's entry, so the packages come out the same from the same
# tree.
if(NOT WIN32)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md DARV_CHANGELOG_TEXT)
  string(REGEX MATCH "## \\[${PROJECT_VERSION}\\] - ([0-9]+-[0-9]+-[0-9]+)" _ "${DARV_CHANGELOG_TEXT}")
  set(DARV_RELEASE_DATE ${CMAKE_MATCH_1})
  if(NOT DARV_RELEASE_DATE)
    message(WARNING "CHANGELOG.md has no entry for ${PROJECT_VERSION}: the packages take today's date")
    string(TIMESTAMP DARV_RELEASE_DATE "%Y-%m-%d" UTC)
  endif()
  execute_process(COMMAND date -u -R -d "${DARV_RELEASE_DATE} 12:00:00"
    OUTPUT_VARIABLE DARV_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND date -u +%s -d "${DARV_RELEASE_DATE} 12:00:00"
    OUTPUT_VARIABLE DARV_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()

# Man pages (Linux): made from the programs' own --help and --version, so
# they follow the programs.
set(DARV_PACKAGING ${PROJECT_SOURCE_DIR}/cmake/packaging)
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING AND DARV_PROGRAMS)
  find_program(DARV_HELP2MAN help2man)
  if(DARV_HELP2MAN)
    foreach(program IN LISTS DARV_PROGRAMS)
      set(page ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
      # A program's own sections beside its --help, where it has some.
      set(include "")
      if(EXISTS ${DARV_PACKAGING}/${program}.h2m)
        set(include ${DARV_PACKAGING}/${program}.h2m)
      endif()
      add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${DARV_RELEASE_EPOCH}
          sh ${DARV_PACKAGING}/manpage.sh ${DARV_HELP2MAN} $<TARGET_FILE:${program}>
          ${DARV_SUMMARY_${program}} ${page} ${include}
        DEPENDS ${program} ${DARV_PACKAGING}/manpage.sh ${include}
        COMMENT "Man page of ${program}"
        VERBATIM)
      add_custom_target(${program}_man ALL DEPENDS ${page})
      install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${DARV_COMPONENT_${program}})
    endforeach()
  else()
    message(WARNING "help2man not found: no man pages for ${DARV_PROGRAMS} (scripts/setup.sh installs it)")
  endif()
endif()

# The Python package: packaged when its install rules use the python
# component.
get_cmake_property(DARV_INSTALL_COMPONENTS COMPONENTS)
set(DARV_PYTHON_PACKAGE OFF)
if(NOT WIN32 AND python IN_LIST DARV_INSTALL_COMPONENTS)
  set(DARV_PYTHON_PACKAGE ON)
endif()

if(WIN32)
  # What the zip holds beside the install tree: the examples' sources, the
  # licence, the changelog and a note for Windows users.
  file(GLOB DARV_EXAMPLE_SOURCES ${PROJECT_SOURCE_DIR}/examples/*.c ${PROJECT_SOURCE_DIR}/examples/*.h)
  install(FILES ${DARV_EXAMPLE_SOURCES} DESTINATION examples COMPONENT development)
  configure_file(${DARV_PACKAGING}/README.txt.in ${PROJECT_BINARY_DIR}/packaging/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    ${PROJECT_BINARY_DIR}/packaging/README.txt DESTINATION . COMPONENT runtime)
else()
  # Debian's own files in each package: the copyright (LICENSE in Debian's
  # machine-readable form) and changelog.Debian.gz. Left out of a plain
  # `cmake --install` (EXCLUDE_FROM_ALL); CPack installs them per component.
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE DARV_LICENSE_LINES)
  set(DARV_COPYRIGHT_HOLDER "")
  set(DARV_LICENSE_BODY "")
  set(in_body FALSE)
  foreach(line IN LISTS DARV_LICENSE_LINES)
    if(line MATCHES "^Copyright \\(c\\) (.*)$")
      set(DARV_COPYRIGHT_HOLDER ${CMAKE_MATCH_1})
      set(in_body TRUE)
    elseif(in_body)
      if(line STREQUAL "")
        string(APPEND DARV_LICENSE_BODY " .\n")
      else()
        string(APPEND DARV_LICENSE_BODY " ${line}\n")
      endif()
    endif()
  endforeach()
  string(REGEX REPLACE "^ \\.\n" "" DARV_LICENSE_BODY "${DARV_LICENSE_BODY}")
  if(NOT DARV_COPYRIGHT_HOLDER)
    message(FATAL_ERROR "LICENSE: no 'Copyright (c) ...' line")
  endif()
  set(DARV_DEB_COPYRIGHT ${PROJECT_BINARY_DIR}/packaging/copyright)
  file(WRITE ${DARV_DEB_COPYRIGHT}
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: darv\n\n"
    "Files: *\n"
    "Copyright: ${DARV_COPYRIGHT_HOLDER}\n"
    "License: Expat\n"
    "${DARV_LICENSE_BODY}")

  set(CPACK_PACKAGE_CONTACT ${DARV_PACKAGE_CONTACT})
  configure_file(${DARV_PACKAGING}/changelog.Debian.in ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
  set(DARV_DEB_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
  add_custom_command(OUTPUT ${DARV_DEB_CHANGELOG}
    COMMAND sh -c "gzip -9n <changelog.Debian >changelog.Debian.gz"
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/packaging
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
    VERBATIM)
  add_custom_target(darv_deb_changelog ALL DEPENDS ${DARV_DEB_CHANGELOG})

  set(DARV_DEB_PACKAGES runtime:libdarv0 development:libdarv-dev)
  if(TARGET darvctl)
    list(APPEND DARV_DEB_PACKAGES darvctl:darvctl)
  endif()
  if(TARGET darv-sim)
    list(APPEND DARV_DEB_PACKAGES sim:darv-sim)
  endif()
  if(DARV_PYTHON_PACKAGE)
    list(APPEND DARV_DEB_PACKAGES python:python3-darv)
  endif()
  set(DARV_DEB_COMPONENTS "")
  foreach(entry IN LISTS DARV_DEB_PACKAGES)
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 component)
    list(GET parts 1 package)
    list(APPEND DARV_DEB_COMPONENTS ${component})
    install(FILES ${DARV_DEB_COPYRIGHT} ${DARV_DEB_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
      COMPONENT ${component} EXCLUDE_FROM_ALL)
  endforeach()
  # The dissector goes with the utility: one package, made of both.
  if(TARGET darvctl)
    list(APPEND DARV_DEB_COMPONENTS wireshark)
  endif()
endif()

if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

set(CPACK_PACKAGE_NAME darv)
set(CPACK_PACKAGE_VENDOR "darv contributors")
set(CPACK_PACKAGE_CONTACT ${DARV_PACKAGE_CONTACT})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "client library for networked serial device servers")
  set(CPACK_PACKAGE_FILE_NAME darv-${PROJECT_VERSION}-win32)
  # One tree of the listed components: what a Windows user needs, and
  # nothing another component may add (the dissector has no place there).
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_INSTALL_CMAKE_PROJECTS "")
  foreach(component runtime development ${DARV_PROGRAMS})
    if(DEFINED DARV_COMPONENT_${component})
      set(component ${DARV_COMPONENT_${component}})
    endif()
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${PROJECT_BINARY_DIR} darv ${component} /)
  endforeach()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_COMPONENTS_ALL ${DARV_DEB_COMPONENTS})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${DARV_PACKAGE_RELEASE})
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Dependencies on other packages from dpkg-shlibdeps; on each other by
  # hand, since the build tree's libdarv.so.0 belongs to no package yet.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)
  set(same "(= ${DARV_DEB_VERSION})")
  set(about "darv finds networked serial device servers by a broadcast search, reads\n"
    "their settings over UDP and, after a challenge-and-digest login over TCP,\n"
    "writes settings, uploads firmware and fetches logs.")
  string(CONCAT about ${about})

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libdarv0)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${DARV_PACKAGING}/triggers)
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "client library for networked serial device servers\n${about}\n\n"
    "This package holds the shared library.")

  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libdarv-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libdarv0 ${same}")
  set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "client library for networked serial device servers (development)\n"
    "${about}\n\nThis package holds the headers darv.h and darv_version.h, the pkg-config\n"
    "file darv.pc and the CMake package (find_package(darv), target darv::darv).")

  set(CPACK_DEBIAN_DARVCTL_PACKAGE_NAME darvctl)
  set(CPACK_DEBIAN_DARVCTL_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_DARVCTL_PACKAGE_DEPENDS "libdarv0 ${same}")
  set(CPACK_DEBIAN_DARVCTL_PACKAGE_SUGGESTS "wireshark | tshark")
  set(CPACK_COMPONENT_DARVCTL_GROUP darvctl)
  set(CPACK_COMPONENT_WIRESHARK_GROUP darvctl)
  set(CPACK_COMPONENT_DARVCTL_DESCRIPTION "command-line utility for networked serial device servers\n"
    "darvctl searches for device servers, shows their identity, status and\n"
    "settings, reads and writes single settings, exports and imports them as\n"
    "JSON, uploads firmware, fetches logs and restarts devices, several at once.\n"
    "It uses the darv library.\n\n"
    "The package also holds a Wireshark dissector (a Lua plugin) for the\n"
    "devices' query and configuration protocols and their IP location reports.")

  set(CPACK_DEBIAN_SIM_PACKAGE_NAME darv-sim)
  set(CPACK_DEBIAN_SIM_PACKAGE_SECTION net)
  set(CPACK_COMPONENT_SIM_DESCRIPTION "simulated networked serial device servers\n"
    "darv-sim runs simulated device servers on loopback addresses, for trying\n"
    "darvctl and programs that use the darv library without hardware. It can\n"
    "lose, delay and refuse requests on purpose.")

  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-darv)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, libdarv0 (>= ${PROJECT_VERSION})")
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION "Python bindings of the darv library\n${about}\n\n"
    "This package holds the Python 3 module.")
  foreach(component RUNTIME DEVELOPMENT DARVCTL SIM PYTHON)
    string(CONCAT CPACK_COMPONENT_${component}_DESCRIPTION ${CPACK_COMPONENT_${component}_DESCRIPTION})
  endforeach()
endif()
include(CPack)
