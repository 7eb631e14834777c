# The Wireshark dissector (tools/wireshark/darv.lua) against a capture of
# darvctl and the session helper talking to darv-sim, and against fuzz
# variants of that capture (tests/wireshark/run.sh). Linux only: tcpdump and
# tshark run in the test's own network namespace. Skipped when tshark or
# tcpdump is missing.
if(NOT WIN32 AND TARGET darvctl AND TARGET darv-sim)
  add_executable(wireshark_session ${CMAKE_CURRENT_SOURCE_DIR}/wireshark/session.c)
  target_link_libraries(wireshark_session PRIVATE darv_shipped)
  target_compile_definitions(wireshark_session PRIVATE _POSIX_C_SOURCE=200809L)
  set_target_properties(wireshark_session PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  add_test(NAME wireshark COMMAND ${DARV_ISOLATED} bash ${CMAKE_CURRENT_SOURCE_DIR}/wireshark/run.sh
    ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/wireshark $<TARGET_FILE:darvctl> $<TARGET_FILE:darv-sim>
    $<TARGET_FILE:wireshark_session>)
  set_tests_properties(wireshark PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
