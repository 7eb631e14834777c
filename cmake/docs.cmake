# The reference: Doxygen over the public headers, HTML in the build tree
# (target `docs`). The docs test runs the same configuration and fails on any
# warning.
find_program(DARV_DOXYGEN doxygen)
set(DARV_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
set(DARV_DOXYFILE ${DARV_DOCS_DIR}/Doxyfile)
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${DARV_DOXYFILE} @ONLY)
if(DARV_DOXYGEN)
  add_custom_target(docs
    COMMAND ${DARV_DOXYGEN} ${DARV_DOXYFILE}
    WORKING_DIRECTORY ${DARV_DOCS_DIR}
    COMMENT "Reference documentation in ${DARV_DOCS_DIR}/html"
    VERBATIM)
endif()
