/* session: the part of the dissector test's traffic that darvctl does not
 * make, through the public API: a few more queries, the masked secrets
 * (password, mail account, PPP configuration and authentication table),
 * a configuration bank saved, read back and erased, the application
 * configuration sent and read back, and one IP location report sent to a
 * listener on the host.
 *
 *   session DEVICE PASSWORD_FILE REPORT_PORT
 *
 * Exits 0 when every step succeeded, 1 otherwise (each failure is printed). */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "darv.h"

static int failures = 0;

static void Check(const char *step, int result, int expected) {
  if (result != expected) {
    fprintf(stderr, "session: %s: result %d, expected %d\n", step, result, expected);
    ++failures;
  }
}

static DSINFO found;
static int found_count = 0;

static int DARV_CALL OnDevice(DSINFO *record) {
  if (record != NULL) {
    found = *record;
    ++found_count;
  }
  return 1;
}

/* A report as a device sends it: the magic and type-length-value items. */
static size_t Item(unsigned char *out, size_t at, int type, const void *value, size_t length) {
  out[at] = (unsigned char)type;
  out[at + 1] = (unsigned char)length;
  memcpy(out + at + 2, value, length);
  return at + 2 + length;
}

static int SendReport(const DSINFO *d, int port) {
  unsigned char report[128];
  const char name[] = "capture device";
  const unsigned char sequence[2] = {7, 0};
  size_t n = 4;
  struct sockaddr_in from, to;
  int s, listener, result = -1, tries;
  IPLocationReport decoded;

  memcpy(report, "KIVO", 4);
  n = Item(report, n, 1, name, sizeof name - 1);
  n = Item(report, n, 9, &d->productCode, 4);
  n = Item(report, n, 2, &d->modelCode, 2);
  n = Item(report, n, 3, d->macAddress, 6);
  n = Item(report, n, 4, &d->deviceAddress, 4);
  n = Item(report, n, 6, sequence, 2);

  Check("IP location listener", dsc_IPLocationStart(&listener, 0, port), DSC_OK);
  s = socket(AF_INET, SOCK_DGRAM, 0);
  memset(&from, 0, sizeof from);
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = d->deviceAddress; /* from the device's address, as a device would */
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons((unsigned short)port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || bind(s, (struct sockaddr *)&from, sizeof from) != 0 ||
      sendto(s, report, n, 0, (struct sockaddr *)&to, sizeof to) != (ssize_t)n) {
    fprintf(stderr, "session: cannot send the report\n");
    ++failures;
  }
  if (s >= 0) close(s);
  /* Loopback delivers at once; the bound keeps a lost datagram from
   * hanging the test. */
  for (tries = 0; tries < 2000 && result != DSC_OK; ++tries) {
    struct timespec ms = {0, 1000000};
    result = dsc_IPLocationPoll(listener, &decoded);
    if (result != DSC_OK) nanosleep(&ms, NULL);
  }
  Check("IP location report received", result, DSC_OK);
  dsc_IPLocationEnd(listener);
  return result;
}

int main(int argc, char **argv) {
  char password[32] = "";
  FILE *file;
  struct in_addr address;
  int handle, count, flag, i, values[4] = {1, 0, 1, 0};
  NetstatEntry netstat[8];
  RoutingEntry routes[32];
  IpFilterEntry filters[16];
  TCPClientModeRecord client;
  PPPConfigRecord ppp, ppp_back;
  PPPAuthTable table, table_back;
  CmdStateRecord cmd;
  unsigned char bank[300], bank_back[300], ap_config[200], ap_back[256];
  char user[16], mail_password[16];

  if (argc != 4 || inet_pton(AF_INET, argv[1], &address) != 1 || atoi(argv[3]) <= 0) {
    fprintf(stderr, "usage: session DEVICE PASSWORD_FILE REPORT_PORT\n");
    return 2;
  }
  file = fopen(argv[2], "r");
  if (file == NULL || fgets(password, sizeof password, file) == NULL) {
    fprintf(stderr, "session: cannot read %s\n", argv[2]);
    return 2;
  }
  fclose(file);
  password[strcspn(password, "\r\n")] = '\0';

  dsc_SetSearchOpt(300, 1);
  Check("directed search", dsc_EnumSearch((int)address.s_addr, OnDevice), DSC_OK);
  if (found_count != 1) return 1;
  Check("attach", dsc_Attach(&found, &handle), DSC_OK);

  /* Queries with tables and records that darvctl info does not read. */
  Check("netstat", dsc_GetNetstat(handle, 8, &count, netstat), DSC_OK);
  Check("netstat pages", dsc_GetNetstat_ex(handle, 8, &count, netstat), DSC_OK);
  Check("routing", dsc_GetRouting(handle, &count, routes), DSC_OK);
  Check("IP filter", dsc_GetIPFilter(handle, 0, &flag, filters), DSC_OK);
  Check("TCP client mode", dsc_GetTCPClientMode(handle, 1, &client), DSC_OK);
  Check("DIO state", dsc_GetDIOState(handle, 0, 4, values), DSC_OK);
  Check("command state", dsc_GetCmdState(handle, &cmd), DSC_OK);

  Check("login", dsc_Login(handle, password), DSC_OK);
  /* The same password again: its masked form and digest travel all the same. */
  Check("set password", dsc_SetPassword(handle, password), DSC_OK);
  Check("set mail account", dsc_SetMailAcount(handle, "alerts", "mail-secret"), DSC_OK);
  Check("get mail account", dsc_RetriveMailAcount(handle, user, mail_password), DSC_OK);

  memset(&ppp, 0, sizeof ppp);
  ppp.bytes[0] = 1;
  memcpy(ppp.field, "dial-in", 7);
  strcpy(ppp.secret, "ppp-secret");
  ppp.value[0] = 57600;
  Check("set PPP configuration", dsc_SetPPPConfig(handle, 1, &ppp), DSC_OK);
  Check("get PPP configuration", dsc_GetPPPConfig(handle, 1, &ppp_back), DSC_OK);
  memset(&table, 0, sizeof table);
  for (i = 0; i < 2; ++i) {
    snprintf((char *)table.name[i], sizeof table.name[i], "user%d", i + 1);
    snprintf(table.secret[i], sizeof table.secret[i], "secret-%d", i + 1);
  }
  Check("set PPP authentication table", dsc_SetPPPAuthTable(handle, 2, &table), DSC_OK);
  Check("get PPP authentication table", dsc_GetPPPAuthTable(handle, &count, &table_back), DSC_OK);

  Check("set DIO state", dsc_SetDIOState(handle, 0, 4, values), DSC_OK);
  Check("set time zone", dsc_Set_TimeZone_Index(handle, 17), DSC_OK);

  /* A configuration bank saved, read back and erased; the application
   * configuration sent and read back. */
  for (i = 0; i < (int)sizeof bank; ++i) bank[i] = (unsigned char)i;
  Check("save bank 3", dsc_UpgradeAPConfigBank(handle, 3, bank, (int)sizeof bank), 1);
  Check("read bank 3", dsc_RecvAPConfigBank(handle, 3, 0, bank_back, (int)sizeof bank_back), 1);
  if (memcmp(bank, bank_back, sizeof bank) != 0) {
    fprintf(stderr, "session: bank 3 read back differs\n");
    ++failures;
  }
  Check("erase bank 3", dsc_Erase_APConfig_Bank(handle, 3), DSC_OK);
  memset(ap_config, 0x5a, sizeof ap_config);
  Check("send application configuration", dsc_UpgradeAPConfig(handle, ap_config, (int)sizeof ap_config), DSC_OK);
  Check("read application configuration", dsc_RecvAPConfig(handle, ap_back, (int)sizeof ap_back), DSC_OK);
  Check("logout", dsc_Logout(handle), DSC_OK);
  Check("detach", dsc_Detach(handle), DSC_OK);

  SendReport(&found, atoi(argv[3]));
  return failures == 0 ? 0 : 1;
}
