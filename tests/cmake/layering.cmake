# The library's include layering: query/ and config/ include nothing of
# settings/, transfer/ or commands/, and the settings areas use the
# transports' one exchange each (tests/layering/check-layering.sh).
if(NOT WIN32)
  add_test(NAME layering COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/layering/check-layering.sh ${PROJECT_SOURCE_DIR})
endif()
