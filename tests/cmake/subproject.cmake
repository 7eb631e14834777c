# darv as a subproject (Linux): tests/subproject, a CMake project that
# add_subdirectory()s this checkout and links darv::darv, configured, built
# (a plain Release build of the library alone) and run from a fresh build
# directory.
if(WIN32)
  return()
endif()
add_test(NAME subproject COMMAND ${DARV_ISOLATED} bash ${CMAKE_CURRENT_SOURCE_DIR}/subproject/check-subproject.sh
  ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION} ${CMAKE_COMMAND} ${CMAKE_GENERATOR})
set_tests_properties(subproject PROPERTIES TIMEOUT 600)
