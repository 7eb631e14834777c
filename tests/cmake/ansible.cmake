# The Ansible collection (ansible/): built and installed offline, then its
# modules under Debian's ansible-playbook against darv-sim, natively in a
# network namespace of its own; ansible-doc of every plugin and ansible-lint
# of the example playbooks. Debian's python3 and ansible-core only.
if(NOT WIN32 AND TARGET darv-sim)
  set(env DARV_LIBRARY_PATH=${CMAKE_BINARY_DIR}/lib DARV_SIM=$<TARGET_FILE:darv-sim> DARV_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    PYTHONDONTWRITEBYTECODE=1)
  if(DARV_SANITIZE)
    # As for the Python tests: the ASan runtime first, libstdc++ right after it.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so OUTPUT_VARIABLE asan
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so.6 OUTPUT_VARIABLE cxx
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    # pytest and ansible-inventory load it in their own process; the modules' Python gets it through
    # DARV_PRELOAD (tests/ansible/conftest.py).
    list(APPEND env "LD_PRELOAD=${asan}:${cxx}" "DARV_PRELOAD=${asan}:${cxx}" ASAN_OPTIONS=detect_leaks=0)
  endif()
  add_test(NAME ansible COMMAND ${DARV_ISOLATED} env ${env} /usr/bin/python3 -m pytest -p no:cacheprovider -q
    -o console_output_style=classic ${CMAKE_SOURCE_DIR}/tests/ansible)
  set_tests_properties(ansible PROPERTIES TIMEOUT 1200)
endif()
