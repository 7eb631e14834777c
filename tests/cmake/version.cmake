# One version everywhere: darv_version.h, darv.pc, CHANGELOG.md, the
# SONAME and file name of libdarv.so or the DLL's version resource, and
# darvctl --version when it is built.
set(version_script ${CMAKE_CURRENT_SOURCE_DIR}/version/check-version.sh)
set(version_args ${DARV_GENERATED_INCLUDE}/darv_version.h ${DARV_PC_FILE} ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  $<TARGET_FILE:darv>)
set(version_ctl "")
if(TARGET darvctl)
  set(version_ctl $<TARGET_FILE:darvctl>)
endif()
if(WIN32)
  add_test(NAME version COMMAND bash ${version_script} dll ${version_args} ${version_ctl})
else()
  add_test(NAME version COMMAND ${DARV_ISOLATED} bash ${version_script} so ${version_args} ${CMAKE_OBJDUMP}
    ${version_ctl})
endif()
set_tests_properties(version PROPERTIES TIMEOUT 120)
