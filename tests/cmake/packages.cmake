# The release packages as users get them (tests/packages/): natively the
# Debian package set from scripts/package.sh, installed into this machine and
# removed again (root only; once per test command, in the build without
# sanitizers); under wine the zip that cpack makes from this build, unpacked
# into a fresh wine prefix.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()  # no packages of its own in a subproject (cmake/cpack.cmake)
endif()
set(DARV_PACKAGE_CHECKS ${CMAKE_CURRENT_SOURCE_DIR}/packages)
if(WIN32)
  add_test(NAME package_zip COMMAND bash ${DARV_PACKAGE_CHECKS}/check-zip.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
    ${PROJECT_VERSION})
  set_tests_properties(package_zip PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
elseif(NOT DARV_SANITIZE AND NOT DARV_FUZZ AND NOT DARV_TSAN)
  add_test(NAME package_deb COMMAND ${DARV_ISOLATED} bash ${DARV_PACKAGE_CHECKS}/check-deb.sh ${PROJECT_SOURCE_DIR}
    ${PROJECT_VERSION})
  set_tests_properties(package_deb PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77)
endif()
