/* search: finds the device servers on every network of this host and lists
 * them, one line each.
 *
 *   search              broadcast on every host network
 *   search ADDRESS      ask the one device at ADDRESS (a directed search)
 *
 * Exit status: 0 when at least one device answered, 1 when none did or the
 * search failed, 2 for bad usage. */
#include "common.h"

#define MAX_DEVICES 64

static DSINFO devices[MAX_DEVICES];
static int deviceCount;
static int passes;

/* Called once for every new device, and with NULL after each quiet pass.
 * The record is only valid during the search: copy it. */
static int DARV_CALL OnFound(DSINFO *record) {
  if (record == NULL) {
    ++passes;
    return 1;
  }
  if (deviceCount < MAX_DEVICES) devices[deviceCount++] = *record;
  return 1; /* keep searching; 0 would stop here */
}

int main(int argc, char **argv) {
  uint32_t target = 0; /* 0: broadcast */
  int32_t address;
  int result, i;

  if (argc > 2 || (argc == 2 && !ParseAddress(argv[1], &target))) {
    fprintf(stderr, "usage: search [ADDRESS]\n");
    return 2;
  }
  memcpy(&address, &target, 4);

  /* A pass ends after 500 ms without a reply; a broadcast search ends after
   * two passes in a row that found nothing new. */
  dsc_SetSearchOpt(500, 2);
  result = dsc_EnumSearch((int)address, OnFound);
  if (result != DSC_OK && !(argc == 2 && result == DSC_ETIMEOUT)) {
    fprintf(stderr, "search failed: %s (%d)\n", ResultText(result), result);
    return 1;
  }

  printf("%-17s  %-15s  %-15s  %-15s  %-10s  %s\n", "ethernet", "device", "target", "host", "product", "model");
  for (i = 0; i < deviceCount; ++i) {
    const DSINFO *d = &devices[i];
    char mac[18], dev[16], tgt[16], host[16];
    printf("%-17s  %-15s  %-15s  %-15s  0x%08lx  0x%04x%s\n", MacText(d->macAddress, mac),
           AddressText(d->deviceAddress, dev), AddressText(d->targetAddress, tgt), AddressText(d->localAddress, host),
           (unsigned long)d->productCode, (unsigned)d->modelCode, (d->flags & DSC_FLAG_DIRECT) ? "  direct" : "");
  }
  printf("%d device(s) found in %d quiet pass(es)\n", deviceCount, passes);
  return deviceCount > 0 ? 0 : 1;
}
