# Makes from src/core/exports.inc the Windows .def (the DLL's export names),
# the Linux version script and the .def files of the two import libraries.
# The linker's own import library would hold __dsc_Attach@8 (its underscore
# before the export name), which no caller refers to: callers of both
# compilers refer to _dsc_Attach@8, and for the C++-linkage names MSVC refers
# to the export name (?dsc_GetWatchdog@@...) and GCC to its own mangling.
function(darv_generate_export_files list def_out map_out msvc_out mingw_out)
  # A new line in the list re-runs the configure step.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} lines REGEX "^DARV_EXPORT")
  set(def "LIBRARY DARV.dll\nEXPORTS\n")
  set(msvc "${def}")
  set(mingw "${def}")
  set(map "{\n  global:\n")
  foreach(line IN LISTS lines)
    if(line MATCHES "^DARV_EXPORT\\(([A-Za-z_0-9]+), ([0-9]+)\\)")
      set(name ${CMAKE_MATCH_1})
      set(bytes ${CMAKE_MATCH_2})
      string(APPEND def "  _${name}@${bytes} = ${name}@${bytes}\n")
      string(APPEND msvc "  _${name}@${bytes}\n")
      string(APPEND mingw "  ${name}@${bytes} == _${name}@${bytes}\n")
      string(APPEND map "    ${name};\n")
    elseif(line MATCHES "^DARV_EXPORT_CXX\\(([A-Za-z_0-9]+), ([0-9]+), \"([^\"]+)\", ([A-Za-z_0-9]+)\\)")
      set(name ${CMAKE_MATCH_1})
      set(bytes ${CMAKE_MATCH_2})
      string(APPEND def "  ${CMAKE_MATCH_3} = ${CMAKE_MATCH_4}@${bytes}\n")
      string(APPEND msvc "  ${CMAKE_MATCH_3}\n")
      string(APPEND mingw "  ${CMAKE_MATCH_4}@${bytes} == ${CMAKE_MATCH_3}\n")
      string(APPEND map "    ${CMAKE_MATCH_4};\n")
    else()
      message(FATAL_ERROR "exports.inc: cannot read '${line}'")
    endif()
  endforeach()
  string(APPEND map "  local: *;\n};\n")
  foreach(out def map msvc mingw)
    file(WRITE ${${out}_out}.tmp "${${out}}")
    configure_file(${${out}_out}.tmp ${${out}_out} COPYONLY)
  endforeach()
endfunction()
