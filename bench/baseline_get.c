/* The start-up baseline: a plain C program linked to the library that does
 * what `darvctl get ADDRESS name` does on the wire (the device record
 * completed from the device, one query of its name) and prints the name.
 *
 *   darv_bench_get ADDRESS */
#include <stdio.h>
#include <string.h>

#include "darv.h"

int main(int argc, char **argv) {
  unsigned o[4];
  unsigned char bytes[4];
  DSINFO record;
  int handle = -1, rc, i;
  char name[DSC_TEXT_FIELD] = {0};
  if (argc != 2 || sscanf(argv[1], "%u.%u.%u.%u", &o[0], &o[1], &o[2], &o[3]) != 4) {
    fprintf(stderr, "usage: darv_bench_get ADDRESS\n");
    return 2;
  }
  for (i = 0; i < 4; ++i) bytes[i] = (unsigned char)o[i];
  memset(&record, 0, sizeof record);
  memcpy(&record.deviceAddress, bytes, 4);
  memcpy(&record.targetAddress, bytes, 4);
  record.flags = DSC_FLAG_DIRECT;
  if (dsc_Attach(&record, &handle) != DSC_OK) return 1;
  rc = dsc_GetDSINFO(handle, &record);
  if (rc == DSC_OK) rc = dsc_GetName(handle, name);
  dsc_Detach(handle);
  if (rc != DSC_OK) return 1;
  name[sizeof name - 1] = '\0';
  puts(name);
  return 0;
}
