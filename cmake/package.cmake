# The version in one place, project(VERSION), and everything made from it:
# darv_version.h, darv.pc, the DLL's version resource (darv.rc.in) and the
# shared object's SONAME (set on the target). Then the install tree: the
# library, both headers, darv.pc and the CMake package darv::darv.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DARV_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/include)
configure_file(${CMAKE_SOURCE_DIR}/cmake/darv_version.h.in ${DARV_GENERATED_INCLUDE}/darv_version.h @ONLY)
foreach(t darv darv_static)
  target_include_directories(${t} PUBLIC $<BUILD_INTERFACE:${DARV_GENERATED_INCLUDE}>)
endforeach()
target_include_directories(darv INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
if(WIN32)
  target_include_directories(darv_shipped INTERFACE $<BUILD_INTERFACE:${DARV_GENERATED_INCLUDE}>)
endif()

# darv.pc finds its prefix from where it lies, so an installed tree can be
# moved (and `cmake --install --prefix` needs no reconfigure).
file(RELATIVE_PATH DARV_PC_PREFIX_FROM_PCDIR /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" DARV_PC_PREFIX_FROM_PCDIR "${DARV_PC_PREFIX_FROM_PCDIR}")
if(WIN32)
  set(DARV_PC_LIBRARY DARV)  # libDARV.dll.a
else()
  set(DARV_PC_LIBRARY darv)
endif()
set(DARV_PC_FILE ${CMAKE_BINARY_DIR}/darv.pc)
configure_file(${CMAKE_SOURCE_DIR}/cmake/darv.pc.in ${DARV_PC_FILE} @ONLY)

set(DARV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/darv)
set(DARV_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/darvConfig.cmake.in ${DARV_PACKAGE_DIR}/darvConfig.cmake
  INSTALL_DESTINATION ${DARV_CMAKE_DIR})
# The SONAME carries the major version, so a package of the same major
# version is what a caller can use.
write_basic_package_version_file(${DARV_PACKAGE_DIR}/darvConfigVersion.cmake VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)

install(FILES include/darv.h ${DARV_GENERATED_INCLUDE}/darv_version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${DARV_PC_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES ${DARV_PACKAGE_DIR}/darvConfig.cmake ${DARV_PACKAGE_DIR}/darvConfigVersion.cmake
  DESTINATION ${DARV_CMAKE_DIR})
if(WIN32)
  # The linker's own import library is not for callers (see the target).
  install(FILES $<TARGET_FILE:darv> DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/lib/libDARV.dll.a ${CMAKE_BINARY_DIR}/lib/DARV.lib
    DESTINATION ${CMAKE_INSTALL_LIBDIR})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/darvTargets-win32.cmake.in ${DARV_PACKAGE_DIR}/darvTargets.cmake @ONLY)
  install(FILES ${DARV_PACKAGE_DIR}/darvTargets.cmake DESTINATION ${DARV_CMAKE_DIR})
else()
  install(TARGETS darv EXPORT darvTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(EXPORT darvTargets NAMESPACE darv:: FILE darvTargets.cmake DESTINATION ${DARV_CMAKE_DIR})
endif()
# The Wireshark dissector, in the plugin folder under the prefix: with the
# prefix ~/.local that is Wireshark's personal plugin folder.
install(FILES tools/wireshark/darv.lua DESTINATION lib/wireshark/plugins)
include(cmake/docs.cmake)
