# The settings model: its field types alone, and every key against
# simulated devices (the C++ interface and the C one), both targets.
foreach(name fields device operations)
  add_executable(model_${name}_test ${CMAKE_CURRENT_SOURCE_DIR}/model/${name}_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/main.cpp)
  target_link_libraries(model_${name}_test PRIVATE darv_test_support darv_model)
  if(WIN32)
    add_test(NAME model_${name}_test COMMAND model_${name}_test)
  else()
    add_test(NAME model_${name}_test COMMAND ${DARV_ISOLATED} $<TARGET_FILE:model_${name}_test>)
  endif()
  set_tests_properties(model_${name}_test PROPERTIES TIMEOUT 300)
endforeach()
