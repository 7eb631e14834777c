/* read_settings: reads a device's name and network settings. Queries need
 * no login.
 *
 *   read_settings ADDRESS
 *
 * Exit status: 0 when every setting was read, 1 when the device was not
 * found or a query failed, 2 for bad usage. */
#include "common.h"

/* Prints one failed query and says whether it succeeded. */
static int Check(const char *what, int result) {
  if (result != DSC_OK) fprintf(stderr, "%s: %s (%d)\n", what, ResultText(result), result);
  return result == DSC_OK;
}

int main(int argc, char **argv) {
  uint32_t address, ip, netmask, gateway, dns1, dns2;
  char name[DSC_TEXT_FIELD], shown[4 * DSC_TEXT_FIELD + 1], a[16], b[16];
  DSINFO record;
  int handle, result, ok = 1;

  if (argc != 2 || !ParseAddress(argv[1], &address)) {
    fprintf(stderr, "usage: read_settings ADDRESS\n");
    return 2;
  }
  result = FindDevice(address, &record);
  if (result != DSC_OK) {
    fprintf(stderr, "no device at %s: %s (%d)\n", argv[1], ResultText(result), result);
    return 1;
  }
  if (!Check("attach", dsc_Attach(&record, &handle))) return 1;
  /* Wait at most 500 ms per attempt, three attempts. */
  dsc_LibSetTimeout(handle, 500, 3);

  /* The name field holds DSC_TEXT_FIELD - 1 characters; the library always
   * terminates it. */
  memset(name, 0, sizeof name);
  if (Check("name", dsc_GetName(handle, name)))
    printf("name      %s\n", EscapedText(name, sizeof name, shown));
  else
    ok = 0;

  /* Settings set 0: the device's own addresses, in network byte order. */
  if (Check("address", dsc_GetIP(handle, 0, &ip)))
    printf("address   %s\n", AddressText(ip, a));
  else
    ok = 0;
  if (Check("netmask", dsc_GetNetmask(handle, 0, &netmask)))
    printf("netmask   %s\n", AddressText(netmask, a));
  else
    ok = 0;
  if (Check("gateway", dsc_GetGateway(handle, 0, &gateway)))
    printf("gateway   %s\n", AddressText(gateway, a));
  else
    ok = 0;
  if (Check("dns", dsc_GetDNS(handle, 0, &dns1, &dns2)))
    printf("dns       %s %s\n", AddressText(dns1, a), AddressText(dns2, b));
  else
    ok = 0;

  dsc_Detach(handle);
  return ok ? 0 : 1;
}
