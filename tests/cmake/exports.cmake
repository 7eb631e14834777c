# The shipped library against the one export list, src/core/exports.inc:
#   header_test     darv.h declares every listed export with the listed
#                   argument bytes, and compiles as C with the same layout
#   result_codes_test  DARV_RESULT_CODES read as C11 and as C++
#   import_caller   a plain C program linked through the import library
#   exports_*       the binary's export and import tables, SONAME, version
#                   resource and import libraries (host binary tools); no
#                   test switch in the shipped binary
#   dll_load_test   (Windows) LoadLibrary + GetProcAddress by decorated name
#   import_msvc     (Windows) an MSVC-style link against DARV.lib, run
#   demo            the quick start against a simulated device
set(DARV_EXPORT_LIST ${PROJECT_SOURCE_DIR}/src/core/exports.inc)
set(DARV_EXPORT_CHECK ${CMAKE_CURRENT_SOURCE_DIR}/exports/check-exports.sh)
set(DARV_SUITE_MAIN ${CMAKE_CURRENT_SOURCE_DIR}/support/main.cpp)

darv_add_suite(${CMAKE_CURRENT_SOURCE_DIR}/exports/header_test.cpp GTest::gtest ${DARV_SUITE_MAIN})
target_sources(header_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/exports/header_c.c)
set_target_properties(header_test PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/exports/header_c.c PROPERTIES
  COMPILE_OPTIONS "-pedantic-errors;-Wstrict-prototypes;-Wmissing-prototypes")

darv_add_suite(${CMAKE_CURRENT_SOURCE_DIR}/exports/result_codes_test.cpp GTest::gtest ${DARV_SUITE_MAIN})
target_sources(result_codes_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/exports/result_codes.c)
target_include_directories(result_codes_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/exports)
set_target_properties(result_codes_test PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/exports/result_codes.c PROPERTIES
  COMPILE_OPTIONS "-pedantic-errors;-Wstrict-prototypes;-Wmissing-prototypes")

# Linked as a caller links: through the import library on Windows.
add_executable(import_caller ${CMAKE_CURRENT_SOURCE_DIR}/exports/import_caller.c)
target_link_libraries(import_caller PRIVATE darv_shipped)
set_target_properties(import_caller PROPERTIES C_STANDARD 11 C_EXTENSIONS OFF)
target_compile_options(import_caller PRIVATE -pedantic-errors)

function(darv_add_check name)
  if(WIN32)
    add_test(NAME ${name} COMMAND sh ${DARV_EXPORT_CHECK} ${ARGN})
  else()
    add_test(NAME ${name} COMMAND ${DARV_ISOLATED} sh ${DARV_EXPORT_CHECK} ${ARGN})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endfunction()

darv_add_check(exports_header header ${DARV_EXPORT_LIST} ${PROJECT_SOURCE_DIR}/include/darv.h)
darv_add_check(exports_seams seams ${DARV_EXPORT_LIST} $<TARGET_FILE:darv> $<TARGET_FILE:darv_static> ${CMAKE_NM})

if(WIN32)
  add_test(NAME import_caller COMMAND import_caller)
  set_tests_properties(import_caller PROPERTIES TIMEOUT 120)

  darv_add_suite(${CMAKE_CURRENT_SOURCE_DIR}/exports/dll_load_test.cpp GTest::gtest ${DARV_SUITE_MAIN})
  add_dependencies(dll_load_test darv)

  darv_add_check(exports_dll dll ${DARV_EXPORT_LIST} $<TARGET_FILE:darv> ${PROJECT_VERSION} ${CMAKE_OBJDUMP})
  darv_add_check(exports_implib implib ${DARV_EXPORT_LIST}
    ${PROJECT_BINARY_DIR}/lib/DARV.lib ${PROJECT_BINARY_DIR}/lib/libDARV.dll.a ${CMAKE_NM})
  darv_add_check(import_msvc msvc ${DARV_EXPORT_LIST} $<TARGET_FILE:darv> ${PROJECT_BINARY_DIR}/lib/DARV.lib
    ${PROJECT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/exports/import_caller.c ${DARV_GENERATED_INCLUDE})
else()
  add_test(NAME import_caller COMMAND ${DARV_ISOLATED} $<TARGET_FILE:import_caller>)
  set_tests_properties(import_caller PROPERTIES TIMEOUT 120)

  darv_add_check(exports_so so ${DARV_EXPORT_LIST} $<TARGET_FILE:darv> $<TARGET_SONAME_FILE_NAME:darv>
    ${CMAKE_NM} ${CMAKE_OBJDUMP})
endif()

# The quick start's run (scripts/demo.sh --run): the C demo program searches,
# attaches, locates, logs in and out of a simulated device through the
# shipped library.
if(TARGET darv-demo AND TARGET darv-sim)
  if(WIN32)
    add_test(NAME demo COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/demo.sh --run $<TARGET_FILE_DIR:darv-demo> wine)
  else()
    add_test(NAME demo COMMAND ${DARV_ISOLATED} bash ${PROJECT_SOURCE_DIR}/scripts/demo.sh --run
      $<TARGET_FILE_DIR:darv-demo>)
  endif()
  set_tests_properties(demo PROPERTIES TIMEOUT 120)
endif()
