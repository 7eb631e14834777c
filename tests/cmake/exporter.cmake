# The Prometheus exporter: its text format and probes of simulated devices
# in the test's process (natively and under wine; promtool's verdict
# natively), then the program itself (tests/exporter/exporter.sh).
if(TARGET darvctl_exporter)
  add_executable(exporter_test ${CMAKE_CURRENT_SOURCE_DIR}/exporter/exposition_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/exporter/probe_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/exporter/support.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ctl/process.cpp)
  target_link_libraries(exporter_test PRIVATE darv_test_support darvctl_exporter)
  if(NOT WIN32)
    target_sources(exporter_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/exporter/ports_test.cpp)
  endif()
  if(WIN32)
    add_test(NAME exporter_test COMMAND exporter_test)
  else()
    find_program(DARV_PROMTOOL promtool)
    set(promtool_arg)
    if(DARV_PROMTOOL)
      set(promtool_arg --promtool=${DARV_PROMTOOL})
    endif()
    add_test(NAME exporter_test COMMAND ${DARV_ISOLATED} $<TARGET_FILE:exporter_test> ${promtool_arg})
  endif()
  set_tests_properties(exporter_test PROPERTIES TIMEOUT 300)
endif()

# darvctl exporter as a program against darv-sim, with promtool and a
# Prometheus server; natively also 1,000 devices within one scrape interval.
if(TARGET darvctl AND TARGET darvctl-serve AND TARGET darv-sim)
  set(exporter_script ${CMAKE_CURRENT_SOURCE_DIR}/exporter/exporter.sh)
  if(WIN32)
    add_test(NAME exporter_program COMMAND bash ${exporter_script} $<TARGET_FILE_DIR:darvctl> ${PROJECT_SOURCE_DIR} wine)
  else()
    add_test(NAME exporter_program COMMAND ${DARV_ISOLATED} bash ${exporter_script} $<TARGET_FILE_DIR:darvctl>
      ${PROJECT_SOURCE_DIR} --fleet)
  endif()
  set_tests_properties(exporter_program PROPERTIES TIMEOUT 300)
endif()
