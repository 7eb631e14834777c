# The Python package in the install tree (Linux): PREFIX/DARV_PYTHON_DIR/darv,
# with copies of the library and the settings model in the package's own
# folder, where its loader looks second, so the installed package needs only
# PYTHONPATH (or nothing, when DARV_PYTHON_DIR is on Python's path). The
# copies carry the names the loader asks for (the SONAME, the model's name).
if(WIN32)
  return()  # no Windows Python in the build; the DLLs are installed on their own
endif()
set(DARV_PYTHON_DIR lib/python3/dist-packages CACHE STRING "Install folder of the Python package, below the prefix")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/python/darv DESTINATION ${DARV_PYTHON_DIR}
  FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
install(FILES $<TARGET_FILE:darv> DESTINATION ${DARV_PYTHON_DIR}/darv RENAME libdarv.so.${PROJECT_VERSION_MAJOR})
if(TARGET darv_model_shared)
  install(FILES $<TARGET_FILE:darv_model_shared> DESTINATION ${DARV_PYTHON_DIR}/darv)
endif()
