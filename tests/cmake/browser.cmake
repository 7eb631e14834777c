# The dashboard (darvctl serve) in headless chromium against darv-sim, in a
# namespace of its own; Linux only, like the dashboard. Skipped (77) with a
# message when chromium, chromium-driver or python3-selenium is missing.
if(NOT WIN32 AND TARGET darvctl AND TARGET darv-sim)
  add_test(NAME browser COMMAND ${DARV_ISOLATED} sh ${CMAKE_SOURCE_DIR}/tests/browser/run.sh
    $<TARGET_FILE:darvctl> $<TARGET_FILE:darv-sim> ${CMAKE_SOURCE_DIR}/build/logs
    ${CMAKE_SOURCE_DIR}/build/axe/node_modules/axe-core/axe.min.js)
  set_tests_properties(browser PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77)
endif()
