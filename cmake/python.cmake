# The Python package in the install tree (Linux): PREFIX/DARV_PYTHON_DIR/darv,
# with the settings model and a copy of the library in the package's own
# folder, where its loader looks second, so the installed package needs only
# PYTHONPATH (or nothing, when DARV_PYTHON_DIR is on Python's path). The
# loader asks for the SONAME, libdarv.so.0, and the model's name.
if(WIN32)
  return()  # no Windows Python in the build; the DLLs are installed on their own
endif()
set(DARV_PYTHON_DIR lib/python3/dist-packages CACHE STRING "Install folder of the Python package, below the prefix")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/darv DESTINATION ${DARV_PYTHON_DIR} COMPONENT python
  FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
# install(TARGETS) strips the copies with the rest and drops the build's
# RUNPATH. A build for /usr (the Debian packages) takes the system's
# libdarv.so.0 (libdarv0) instead of a copy of its own, so the library has one
# place to be updated in; the model is found nowhere else.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  install(TARGETS darv LIBRARY DESTINATION ${DARV_PYTHON_DIR}/darv NAMELINK_SKIP COMPONENT python)
endif()
if(TARGET darv_model_shared)
  install(TARGETS darv_model_shared LIBRARY DESTINATION ${DARV_PYTHON_DIR}/darv COMPONENT python)
endif()
