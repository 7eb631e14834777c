# The decoders of device bytes behind one fuzz entry. The ordinary run
# replays the corpus and a seeded set of inputs (both targets); with clang,
# -DDARV_FUZZ=ON also builds the libFuzzer binary decoders_fuzz and a 60 s ctest run of it:
#   build/fuzz/bin/decoders_fuzz tests/fuzz/corpus -max_total_time=300
set(DARV_FUZZ_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/decoders_fuzz.cpp)
add_executable(decoders_replay ${DARV_FUZZ_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replay_main.cpp)
target_link_libraries(decoders_replay PRIVATE darv_static)
add_test(NAME decoders_replay COMMAND decoders_replay ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus)
set_tests_properties(decoders_replay PROPERTIES TIMEOUT 120)

option(DARV_FUZZ "Build the libFuzzer target (clang)" OFF)
if(DARV_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(decoders_fuzz ${DARV_FUZZ_SOURCES})
  target_compile_options(decoders_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(decoders_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(decoders_fuzz PRIVATE darv_static)
  # A bounded run through ctest; what it finds new goes to the build tree.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus)
  add_test(NAME decoders_fuzz COMMAND ${DARV_ISOLATED} $<TARGET_FILE:decoders_fuzz> ${CMAKE_BINARY_DIR}/fuzz-corpus
    ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus -max_total_time=60)
  set_tests_properties(decoders_fuzz PROPERTIES TIMEOUT 120)
endif()
