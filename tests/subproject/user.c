/* A caller built beside darv in one CMake project: darv.h and the generated
 * darv_version.h come through darv::darv, and the library it links loads
 * and hands out a handle. Prints the version it was built against. */
#include <darv.h>
#include <stdio.h>
#include <string.h>

#if !DARV_AT_LEAST_VERSION(0, 1, 0)
#error "darv_version.h is not the one of this checkout"
#endif

int main(int argc, char **argv) {
  DSINFO record;
  int handle = -1;
  int result;
  if (argc != 2) {
    fprintf(stderr, "usage: user VERSION\n");
    return 2;
  }
  printf("darv %s\n", DARV_VERSION_STRING);
  if (strcmp(argv[1], DARV_VERSION_STRING) != 0) {
    fprintf(stderr, "built against %s, expected %s\n", DARV_VERSION_STRING, argv[1]);
    return 1;
  }
  memset(&record, 0, sizeof record);
  record.flags = DSC_FLAG_DIRECT;
  result = dsc_Attach(&record, &handle);
  if (result != DSC_OK) {
    fprintf(stderr, "attach: %d\n", result);
    return 1;
  }
  result = dsc_Detach(handle);
  if (result != DSC_OK) {
    fprintf(stderr, "detach: %d\n", result);
    return 1;
  }
  printf("attached and detached handle %d\n", handle);
  return 0;
}
