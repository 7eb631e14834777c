# The dashboard's HTTP API: darvctl serve (darvctl-serve) run as a process
# against simulated devices of the test, natively in a namespace of its own
# and as darvctl.exe serve under wine.
if(TARGET darvctl AND TARGET darvctl-serve AND TARGET darv-sim)
  add_executable(dashboard_api_test ${CMAKE_CURRENT_SOURCE_DIR}/serve/api_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ctl/process.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ctl/main.cpp)
  target_link_libraries(dashboard_api_test PRIVATE darv_test_support darv_shipped darv_thirdparty darv_http)
  add_dependencies(dashboard_api_test darvctl darvctl-serve darv-sim)
  if(WIN32)
    add_test(NAME dashboard_api COMMAND dashboard_api_test $<TARGET_FILE:darvctl> $<TARGET_FILE:darv-sim>)
  else()
    add_test(NAME dashboard_api COMMAND ${DARV_ISOLATED} $<TARGET_FILE:dashboard_api_test> $<TARGET_FILE:darvctl>
      $<TARGET_FILE:darv-sim>)
  endif()
  set_tests_properties(dashboard_api PROPERTIES TIMEOUT 300)
endif()
