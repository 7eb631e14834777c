# Release packages from the install rules: on Linux a Debian package set
# (cpack -G DEB), from the Windows build one zip (cpack -G ZIP);
# scripts/package.sh makes both. Components, and the packages made of them:
#   runtime      libdarv0      the shared library (and the settings model's)
#   development  libdarv-dev   headers, darv.pc, the CMake package, libdarv.so
#   darvctl      darvctl       the utility, its man page and completions
#   sim          darv-sim      the simulator and its man page
#   python       python3-darv  the Python package, when python/ exists
# The static library is not packaged: it is the tests' one, with their
# switches. Every version comes from project(VERSION).

set(DARV_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the packages")
set(DARV_PACKAGE_CONTACT "darv maintainers <maintainers@darv.example>" CACHE STRING
  "Maintainer of the Debian packages")
set(DARV_DEB_VERSION ${PROJECT_VERSION}-${DARV_PACKAGE_RELEASE})

# The programs and what they link. The settings model's library goes with
# the runtime library, its header with the development files.
if(TARGET darv_model)
  install(TARGETS darv_model
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  if(EXISTS ${PROJECT_SOURCE_DIR}/model/include/darv_model.h)
    install(FILES ${PROJECT_SOURCE_DIR}/model/include/darv_model.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
      COMPONENT development)
  endif()
endif()
set(DARV_PROGRAMS "")
if(TARGET darvctl)
  install(TARGETS darvctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT darvctl)
  list(APPEND DARV_PROGRAMS darvctl)
endif()
if(TARGET darv-sim)
  install(TARGETS darv-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)
  list(APPEND DARV_PROGRAMS darv-sim)
endif()
set(DARV_COMPONENT_darvctl darvctl)
set(DARV_COMPONENT_darv-sim sim)
set(DARV_SUMMARY_darvctl "find and configure networked serial device servers")
set(DARV_SUMMARY_darv-sim "simulated networked serial device servers on loopback addresses")

# Completions, when the utility has them.
set(DARV_COMPLETIONS ${PROJECT_SOURCE_DIR}/tools/darvctl/completions)
if(TARGET darvctl AND NOT WIN32 AND IS_DIRECTORY ${DARV_COMPLETIONS})
  file(GLOB DARV_BASH_COMPLETION ${DARV_COMPLETIONS}/*.bash ${DARV_COMPLETIONS}/darvctl)
  file(GLOB DARV_ZSH_COMPLETION ${DARV_COMPLETIONS}/_darvctl)
  file(GLOB DARV_FISH_COMPLETION ${DARV_COMPLETIONS}/*.fish)
  if(DARV_BASH_COMPLETION)
    install(FILES ${DARV_BASH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
      RENAME darvctl COMPONENT darvctl)
  endif()
  if(DARV_ZSH_COMPLETION)
    install(FILES ${DARV_ZSH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
      COMPONENT darvctl)
  endif()
  if(DARV_FISH_COMPLETION)
    install(FILES ${DARV_FISH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d
      RENAME darvctl.fish COMPONENT darvctl)
  endif()
endif()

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
      add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${DARV_RELEASE_EPOCH}
          sh ${DARV_PACKAGING}/manpage.sh ${DARV_HELP2MAN} $<TARGET_FILE:${program}>
          ${DARV_SUMMARY_${program}} ${page}
        DEPENDS ${program} ${DARV_PACKAGING}/manpage.sh
        COMMENT "Man page of ${program}"
        VERBATIM)
      add_custom_target(${program}_man ALL DEPENDS ${page})
      install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${DARV_COMPONENT_${program}})
    endforeach()
  else()
    message(WARNING "help2man not found: no man pages for ${DARV_PROGRAMS} (scripts/setup.sh installs it)")
  endif()
endif()

# The Python package, when there is one.
set(DARV_PYTHON_PACKAGES "")
if(NOT WIN32 AND IS_DIRECTORY ${PROJECT_SOURCE_DIR}/python)
  file(GLOB DARV_PYTHON_INITS ${PROJECT_SOURCE_DIR}/python/*/__init__.py ${PROJECT_SOURCE_DIR}/python/src/*/__init__.py)
  list(FILTER DARV_PYTHON_INITS EXCLUDE REGEX "/tests?/__init__\\.py$")
  foreach(init IN LISTS DARV_PYTHON_INITS)
    get_filename_component(dir ${init} DIRECTORY)
    list(APPEND DARV_PYTHON_PACKAGES ${dir})
  endforeach()
  if(DARV_PYTHON_PACKAGES)
    install(DIRECTORY ${DARV_PYTHON_PACKAGES} DESTINATION lib/python3/dist-packages COMPONENT python
      PATTERN __pycache__ EXCLUDE PATTERN "*.pyc" EXCLUDE)
  endif()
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
  if(DARV_PYTHON_PACKAGES)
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
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING IGNORE)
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
  set(CPACK_COMPONENT_DARVCTL_DESCRIPTION "command-line utility for networked serial device servers\n"
    "darvctl searches for device servers, shows their identity, status and\n"
    "settings, reads and writes single settings, exports and imports them as\n"
    "JSON, uploads firmware, fetches logs and restarts devices, several at once.\n"
    "It uses the darv library.")

  set(CPACK_DEBIAN_SIM_PACKAGE_NAME darv-sim)
  set(CPACK_DEBIAN_SIM_PACKAGE_SECTION net)
  set(CPACK_COMPONENT_SIM_DESCRIPTION "simulated networked serial device servers\n"
    "darv-sim runs simulated device servers on loopback addresses, for trying\n"
    "darvctl and programs that use the darv library without hardware. It can\n"
    "lose, delay and refuse requests on purpose.")

  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-darv)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, libdarv0 (>= ${PROJECT_VERSION})")
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION "Python bindings of the darv library\n${about}\n\n"
    "This package holds the Python 3 module.")
  foreach(component RUNTIME DEVELOPMENT DARVCTL SIM PYTHON)
    string(CONCAT CPACK_COMPONENT_${component}_DESCRIPTION ${CPACK_COMPONENT_${component}_DESCRIPTION})
  endforeach()
endif()
include(CPack)
