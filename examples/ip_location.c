/* ip_location: listens for the reports in which devices announce their
 * address, and prints one line per report. The listener needs no device
 * handle and never blocks: poll it from a timer or a loop.
 *
 *   ip_location PORT [COUNT [SECONDS]]
 *
 * Listens on every host address, UDP port PORT, until COUNT reports (default
 * 1) arrived or SECONDS (default 30) passed. Exit status: 0 when COUNT
 * reports arrived, 1 otherwise, 2 for bad usage. */
/* nanosleep is POSIX: declare it before any system header. */
#if !defined(_WIN32) && !defined(_POSIX_C_SOURCE)
#define _POSIX_C_SOURCE 200809L
#endif

#include <stdlib.h>

#include "common.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <time.h>
#endif

static void SleepMs(unsigned int ms) {
#if defined(_WIN32)
  Sleep(ms);
#else
  struct timespec t;
  t.tv_sec = ms / 1000;
  t.tv_nsec = (long)(ms % 1000) * 1000000L;
  nanosleep(&t, NULL);
#endif
}

int main(int argc, char **argv) {
  int listener, result, received = 0, port, count = 1, seconds = 30, waited = 0;

  if (argc < 2 || argc > 4 || (port = atoi(argv[1])) <= 0 || port > 65535 ||
      (argc > 2 && (count = atoi(argv[2])) <= 0) || (argc > 3 && (seconds = atoi(argv[3])) <= 0)) {
    fprintf(stderr, "usage: ip_location PORT [COUNT [SECONDS]]\n");
    return 2;
  }
  result = dsc_IPLocationStart(&listener, 0, port);
  if (result != DSC_OK) {
    fprintf(stderr, "cannot listen on port %d: %s (%d)\n", port, ResultText(result), result);
    return 1;
  }
  printf("listening on port %d\n", port);
  fflush(stdout);

  while (received < count && waited < seconds * 1000) {
    IPLocationReport report;
    char mac[18], ip[16], name[4 * DSC_TEXT_FIELD + 1];
    uint32_t address, product;

    /* Fields a report does not carry keep what was in the record. */
    memset(&report, 0, sizeof report);
    result = dsc_IPLocationPoll(listener, &report);
    if (result == DSC_EFAIL) { /* nothing waiting, or not a report */
      SleepMs(50);
      waited += 50;
      continue;
    }
    if (result != DSC_OK) {
      fprintf(stderr, "poll: %s (%d)\n", ResultText(result), result);
      break;
    }
    ++received;
    memcpy(&address, report.item4, 4); /* network byte order */
    memcpy(&product, report.item9, 4); /* as a product code lies in DSINFO */
    printf("report %d: %s at %s, product 0x%08lx, name \"%s\"\n", received, MacText(report.item3, mac),
           AddressText(address, ip), (unsigned long)product, EscapedText(report.item1Text, DSC_TEXT_FIELD, name));
    fflush(stdout);
  }
  dsc_IPLocationEnd(listener);
  return received >= count ? 0 : 1;
}
