# Every example that is built runs against a simulated device
# (tests/examples/run-example.sh): natively in a namespace of its own, under
# wine in the Windows run's namespace. One CTest test per situation.
add_executable(example_device ${CMAKE_CURRENT_SOURCE_DIR}/examples/example_device.cpp)
target_link_libraries(example_device PRIVATE darv_sim)

set(DARV_EXAMPLE_CASES
  search:search-broadcast search:search-directed search:search-nothing
  read_settings:read-settings
  change_name:change-name change_name:change-name-wrong-password change_name:change-name-too-long
  upgrade:upgrade upgrade:upgrade-missing-file upgrade:upgrade-interrupted
  ip_location:ip-location)
set(DARV_EXAMPLE_RUN ${CMAKE_CURRENT_SOURCE_DIR}/examples/run-example.sh)
foreach(entry IN LISTS DARV_EXAMPLE_CASES)
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 example)
  list(GET parts 1 situation)
  if(NOT example IN_LIST DARV_EXAMPLE_PROGRAMS)
    continue()
  endif()
  if(WIN32)
    add_test(NAME example-${situation} COMMAND bash ${DARV_EXAMPLE_RUN} $<TARGET_FILE_DIR:example_device> wine
      ${situation})
  else()
    add_test(NAME example-${situation} COMMAND ${DARV_ISOLATED} bash ${DARV_EXAMPLE_RUN}
      $<TARGET_FILE_DIR:example_device> native ${situation})
  endif()
  set_tests_properties(example-${situation} PROPERTIES TIMEOUT 120)
endforeach()
