/* A caller of an installed darv: checks that the headers and the library it
 * found are the expected version, then finds one device with a directed
 * search and asks it to locate itself.
 *
 *   consumer VERSION A.B.C.D */
#include <darv.h>
#include <darv_version.h>
#include <stdio.h>
#include <string.h>

static DSINFO device;
static int found;

static int DARV_CALL OnFound(DSINFO *record) {
  if (record != NULL && !found) {
    device = *record;
    found = 1;
  }
  return 1;
}

int main(int argc, char **argv) {
  unsigned int o[4];
  unsigned char octets[4];
  int address, handle, i, search, attach, locate, detach;

  if (argc != 3 || sscanf(argv[2], "%u.%u.%u.%u", &o[0], &o[1], &o[2], &o[3]) != 4) {
    fprintf(stderr, "usage: consumer VERSION A.B.C.D\n");
    return 2;
  }
  printf("darv_version.h: %s\n", DARV_VERSION_STRING);
  if (strcmp(argv[1], DARV_VERSION_STRING) != 0) {
    fprintf(stderr, "expected version %s\n", argv[1]);
    return 1;
  }
  for (i = 0; i < 4; ++i) octets[i] = (unsigned char)o[i];
  memcpy(&address, octets, 4);

  dsc_SetSearchOpt(500, 2);
  search = dsc_EnumSearch(address, OnFound);
  printf("dsc_EnumSearch %d, found %d\n", search, found);
  if (search != DSC_OK || !found) return 1;
  attach = dsc_Attach(&device, &handle);
  locate = attach == DSC_OK ? dsc_Locate(handle, 1) : attach;
  detach = attach == DSC_OK ? dsc_Detach(handle) : attach;
  printf("dsc_Attach %d, dsc_Locate %d, dsc_Detach %d\n", attach, locate, detach);
  return attach == DSC_OK && locate == DSC_OK && detach == DSC_OK ? 0 : 1;
}
