# Suites for hosts with other address tables than the usual loopback-only
# namespace: none at all, and several networks. Linux only: the address
# table under wine comes from the host name.
if(NOT WIN32)
  add_executable(noaddress_test ${CMAKE_CURRENT_SOURCE_DIR}/hosts/noaddress_test.cpp)
  target_link_libraries(noaddress_test PRIVATE darv_shipped GTest::gtest_main)
  add_test(NAME noaddress_test COMMAND ${DARV_ISOLATED} --lo-down $<TARGET_FILE:noaddress_test>)

  add_executable(multihome_test ${CMAKE_CURRENT_SOURCE_DIR}/hosts/multihome_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/main.cpp)
  target_link_libraries(multihome_test PRIVATE darv_test_support darv_shipped)
  add_test(NAME multihome_test COMMAND ${DARV_ISOLATED} --address 192.0.2.1/24 --address 198.51.100.1/24
    $<TARGET_FILE:multihome_test>)
  set_tests_properties(noaddress_test multihome_test PROPERTIES TIMEOUT 120)
endif()
