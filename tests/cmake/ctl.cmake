# End-to-end suites of darvctl and darv-sim: the programs run as processes
# against simulated devices, natively in a namespace of their own and as
# .exe files under wine.
if(TARGET darvctl AND TARGET darv-sim)
  add_executable(darvctl_test ${CMAKE_CURRENT_SOURCE_DIR}/ctl/darvctl_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ctl/sim_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ctl/import_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ctl/hostile_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ctl/fleet_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ctl/syserror_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ctl/search_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ctl/process.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ctl/main.cpp)
  target_link_libraries(darvctl_test PRIVATE darv_test_support darv_shipped darv_thirdparty)
  add_dependencies(darvctl_test darvctl darv-sim)
  if(WIN32)
    add_test(NAME darvctl_test COMMAND darvctl_test $<TARGET_FILE:darvctl> $<TARGET_FILE:darv-sim>)
  else()
    add_test(NAME darvctl_test COMMAND ${DARV_ISOLATED} $<TARGET_FILE:darvctl_test> $<TARGET_FILE:darvctl>
      $<TARGET_FILE:darv-sim>)
  endif()
  set_tests_properties(darvctl_test PROPERTIES TIMEOUT 600)

  # darvctl over strained transports (ports shared by processes, a poser, a
  # write whose connection ends, the plain-form login): a suite of its own.
  add_executable(darvctl_transport_test ${CMAKE_CURRENT_SOURCE_DIR}/ctl/transport_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ctl/process.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ctl/main.cpp)
  target_link_libraries(darvctl_transport_test PRIVATE darv_test_support darv_shipped darv_thirdparty)
  add_dependencies(darvctl_transport_test darvctl darv-sim)
  if(WIN32)
    add_test(NAME darvctl_transport_test COMMAND darvctl_transport_test $<TARGET_FILE:darvctl> $<TARGET_FILE:darv-sim>)
  else()
    add_test(NAME darvctl_transport_test COMMAND ${DARV_ISOLATED} $<TARGET_FILE:darvctl_transport_test>
      $<TARGET_FILE:darvctl> $<TARGET_FILE:darv-sim>)
  endif()
  set_tests_properties(darvctl_transport_test PROPERTIES TIMEOUT 300)

  # darvctl's writes on the model's operations (check, plan, apply, report,
  # secrets, output), a suite of its own so that both run side by side.
  add_executable(darvctl_operations_test ${CMAKE_CURRENT_SOURCE_DIR}/ctl/operations_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ctl/process.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ctl/main.cpp)
  target_link_libraries(darvctl_operations_test PRIVATE darv_test_support darv_shipped darv_thirdparty)
  add_dependencies(darvctl_operations_test darvctl darv-sim)
  if(WIN32)
    add_test(NAME darvctl_operations_test COMMAND darvctl_operations_test $<TARGET_FILE:darvctl>
      $<TARGET_FILE:darv-sim>)
  else()
    add_test(NAME darvctl_operations_test COMMAND ${DARV_ISOLATED} $<TARGET_FILE:darvctl_operations_test>
      $<TARGET_FILE:darvctl> $<TARGET_FILE:darv-sim>)
  endif()
  set_tests_properties(darvctl_operations_test PROPERTIES TIMEOUT 600)
endif()

# The shell completions: the scripts parse, and bash completes `darvctl se`
# (Linux; the candidates themselves are in darvctl_test, under wine too).
if(TARGET darvctl AND NOT WIN32)
  add_test(NAME darvctl_completion COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/ctl/completion.sh $<TARGET_FILE_DIR:darvctl>)
endif()

# The quick start's run (scripts/quickstart.sh --run): darv-sim with three
# devices and darvctl against them, natively and under wine.
if(TARGET darvctl AND TARGET darv-sim)
  if(WIN32)
    add_test(NAME quickstart COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/quickstart.sh --run $<TARGET_FILE_DIR:darvctl> wine)
  else()
    add_test(NAME quickstart COMMAND ${DARV_ISOLATED} bash ${PROJECT_SOURCE_DIR}/scripts/quickstart.sh --run
      $<TARGET_FILE_DIR:darvctl>)
  endif()
  set_tests_properties(quickstart PROPERTIES TIMEOUT 180)
endif()

# darvctl's command table in the process: each command's help and the
# rails' split of its arguments, without a device.
if(TARGET darvctl_core)
  darv_add_suite(${CMAKE_CURRENT_SOURCE_DIR}/ctl/command_table_test.cpp darvctl_core
    ${CMAKE_CURRENT_SOURCE_DIR}/support/main.cpp)
endif()
