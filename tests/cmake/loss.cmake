# loss_test: packet loss (nftables) and a device namespace that goes away,
# in three named network namespaces the test makes (Linux, root). Its own
# main enters the host namespace before the library starts; it runs inside
# isolated.sh like every suite.
if(NOT WIN32)
  add_executable(loss_test ${CMAKE_CURRENT_SOURCE_DIR}/netns/loss_test.cpp)
  target_include_directories(loss_test PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(loss_test PRIVATE darv_static darv_sim GTest::gtest)
  add_test(NAME loss_test COMMAND ${DARV_ISOLATED} $<TARGET_FILE:loss_test>)
  set_tests_properties(loss_test PROPERTIES TIMEOUT 180 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
