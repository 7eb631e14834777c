# The reference builds without a warning: every export, parameter, result,
# record field, callback and macro of the public headers is documented.
if(NOT WIN32)
  add_test(NAME docs COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/docs/check-docs.sh "${DARV_DOXYGEN}" ${DARV_DOXYFILE}
    ${DARV_DOCS_DIR} ${PROJECT_SOURCE_DIR}/include/darv.h)
  set_tests_properties(docs PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endif()
