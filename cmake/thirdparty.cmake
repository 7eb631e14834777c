# darv_thirdparty: CLI11, nlohmann-json and fmt for the programs (darvctl,
# darv-sim), never for the library. The host's Debian packages serve both
# builds; the Windows build takes the three header trees alone (never
# /usr/include itself) and uses fmt header-only.
if(TARGET darv_thirdparty)
  return()
endif()
add_library(darv_thirdparty INTERFACE)
if(WIN32)
  set(DARV_HOST_HEADERS ${PROJECT_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${DARV_HOST_HEADERS})
  foreach(dir CLI nlohmann fmt)
    if(NOT EXISTS ${DARV_HOST_HEADERS}/${dir})
      file(CREATE_LINK /usr/include/${dir} ${DARV_HOST_HEADERS}/${dir} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(darv_thirdparty SYSTEM INTERFACE ${DARV_HOST_HEADERS})
  target_compile_definitions(darv_thirdparty INTERFACE FMT_HEADER_ONLY)
else()
  find_package(CLI11 CONFIG REQUIRED)
  find_package(nlohmann_json CONFIG REQUIRED)
  find_package(fmt CONFIG REQUIRED)
  target_link_libraries(darv_thirdparty INTERFACE CLI11::CLI11 nlohmann_json::nlohmann_json fmt::fmt)
endif()
