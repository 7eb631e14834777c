# The reference builds without a warning: every export, parameter, result,
# record field, callback and macro of the public headers is documented.
if(NOT WIN32)
  add_test(NAME docs COMMAND ${CMAKE_COMMAND} -DDOXYGEN=${DARV_DOXYGEN} -DDOXYFILE=${DARV_DOXYFILE}
    -DDOCS_DIR=${DARV_DOCS_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/docs/check-docs.cmake)
  set_tests_properties(docs PROPERTIES TIMEOUT 120 SKIP_REGULAR_EXPRESSION "SKIP: doxygen")
endif()
