# heap_test counts the heap allocations made while an export runs: through
# the sanitizer's allocator hooks where the build has them (they also see
# the system libraries), else by wrapping the C allocator at link time.
if(TARGET heap_test)
  if(DARV_SANITIZE AND NOT WIN32)
    target_compile_definitions(heap_test PRIVATE DARV_HEAP_HOOKS=1)
  else()
    target_link_options(heap_test PRIVATE -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=realloc -Wl,--wrap=free)
  endif()
endif()
