# The Python package (python/): its pytest suite against darv-sim, natively in
# a network namespace of its own, and its mypy check. Debian's python3 only
# (/usr/bin/python3 with python3-pytest and python3-mypy): a Python of
# another origin may lack them or differ in version. There is no Windows
# Python in the test command, so neither runs under wine.
if(NOT WIN32 AND TARGET darv-sim)
  set(DARV_PYTHON3 /usr/bin/python3)
  set(env DARV_LIBRARY_PATH=${CMAKE_BINARY_DIR}/lib DARV_SIM=$<TARGET_FILE:darv-sim>
    DARV_SOURCE_DIR=${CMAKE_SOURCE_DIR} DARV_GENERATED_INCLUDE=${DARV_GENERATED_INCLUDE} DARV_CC=${CMAKE_C_COMPILER}
    PYTHONDONTWRITEBYTECODE=1)
  if(DARV_SANITIZE)
    # An ASan library loads only into a process whose runtime came first;
    # Python's own allocations are not ours to count. libstdc++ comes right
    # after it: ASan finds the __cxa_throw it wraps only in a library loaded
    # at start, and the model's exceptions (caught inside it) would abort.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so OUTPUT_VARIABLE asan
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so.6 OUTPUT_VARIABLE cxx
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND env "LD_PRELOAD=${asan}:${cxx}" ASAN_OPTIONS=detect_leaks=0)
  endif()
  # pytest's exit status 5 (no test collected) fails the test like any other
  # nonzero status: no SKIP_RETURN_CODE here.
  add_test(NAME python COMMAND ${DARV_ISOLATED} env ${env} ${DARV_PYTHON3} -m pytest -p no:cacheprovider -q
    -o console_output_style=classic ${CMAKE_SOURCE_DIR}/python/tests)
  set_tests_properties(python PROPERTIES TIMEOUT 900)
  # The README's install steps: a venv (offline) and cmake --install, each
  # running the example session against darv-sim.
  add_test(NAME python_install COMMAND ${DARV_ISOLATED} env ${env} bash ${CMAKE_SOURCE_DIR}/python/tests/fresh_install.sh
    ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} $<TARGET_FILE:darv-sim>)
  set_tests_properties(python_install PROPERTIES TIMEOUT 300)
  add_test(NAME python_mypy COMMAND ${DARV_PYTHON3} -m mypy --strict --cache-dir ${CMAKE_BINARY_DIR}/mypy-cache
    ${CMAKE_SOURCE_DIR}/python/darv ${CMAKE_SOURCE_DIR}/python/tools)
  set_tests_properties(python_mypy PROPERTIES TIMEOUT 300)
endif()
