# offsubnet_test: a device on a subnet the host is not on, in two named
# network namespaces the test makes (Linux, root). Its own main enters the
# host namespace before the library starts. Run inside isolated.sh like
# every suite; the named namespaces are created from there.
if(NOT WIN32)
  add_executable(offsubnet_test ${CMAKE_CURRENT_SOURCE_DIR}/netns/offsubnet_test.cpp)
  target_include_directories(offsubnet_test PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(offsubnet_test PRIVATE darv_static darv_sim GTest::gtest)
  add_test(NAME offsubnet_test COMMAND ${DARV_ISOLATED} $<TARGET_FILE:offsubnet_test>)
  set_tests_properties(offsubnet_test PROPERTIES TIMEOUT 120 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
