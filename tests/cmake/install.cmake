# The install tree as callers see it (Linux): cmake --install into a fresh
# prefix, then an out-of-tree C program found through find_package(darv) and
# one through pkg-config, each linked and run against a simulated device.
if(WIN32)
  return()
endif()
set(install_cflags "")
if(DARV_SANITIZE)
  # The installed library needs the sanitizer runtimes it was built with.
  set(install_cflags -fsanitize=address,undefined)
endif()
add_test(NAME install COMMAND ${DARV_ISOLATED} bash ${CMAKE_CURRENT_SOURCE_DIR}/install/check-install.sh
  ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/install/consumer $<TARGET_FILE:example_device> ${PROJECT_VERSION}
  ${CMAKE_C_COMPILER} ${install_cflags})
set_tests_properties(install PROPERTIES TIMEOUT 300)
