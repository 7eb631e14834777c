# Fuzz targets, one per family of decoders of device bytes:
# tests/fuzz/<family>_fuzz.cpp with its seed corpus in tests/fuzz/corpus/<family>/.
# The ordinary run replays each corpus and mutations of it (<family>_replay,
# both targets). The fuzz build (-DDARV_FUZZ=ON with clang, which instruments
# the library itself for coverage, see the top CMakeLists.txt) adds the
# libFuzzer programs <family>_fuzz; scripts/test.sh runs each for a bounded
# time, tests/fuzz/README.md tells how to run them longer.
# Mutations replayed per target: fewer under wine, where every MD5 goes
# through the system's crypto provider.
if(WIN32)
  set(DARV_REPLAY_MUTATIONS 500)
else()
  set(DARV_REPLAY_MUTATIONS 20000)
endif()
# The model's decoder target turns whole tables (up to the netstat table's
# entries) into JSON and text for each input: a tenth of the mutations.
math(EXPR DARV_REPLAY_MUTATIONS_model_decode "${DARV_REPLAY_MUTATIONS} / 10")
file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
set(DARV_FUZZ_TARGETS "")
foreach(source IN LISTS fuzz_sources)
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" family ${name})
  # The model's targets take the model's objects over the static library:
  # the fuzz build's instrumented shared library does not link.
  if(family MATCHES "^model_")
    if(NOT TARGET darv_model_objects)
      continue()
    endif()
    set(fuzz_libraries darv_model_objects darv_static)
  else()
    set(fuzz_libraries darv_static)
  endif()
  add_executable(${family}_replay ${source} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_include_directories(${family}_replay PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${family}_replay PRIVATE ${fuzz_libraries})
  set(mutations ${DARV_REPLAY_MUTATIONS})
  if(DEFINED DARV_REPLAY_MUTATIONS_${family})
    set(mutations ${DARV_REPLAY_MUTATIONS_${family}})
  endif()
  add_test(NAME ${family}_replay COMMAND ${family}_replay ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${family} ${mutations})
  # A fixed amount of work: the limit only catches a hang, on a loaded machine too.
  set_tests_properties(${family}_replay PROPERTIES TIMEOUT 180)
  if(DARV_FUZZ)
    add_executable(${name} ${source})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${fuzz_libraries})
    list(APPEND DARV_FUZZ_TARGETS ${name})
  endif()
endforeach()
if(DARV_FUZZ)
  add_custom_target(fuzz_targets DEPENDS ${DARV_FUZZ_TARGETS})
endif()
