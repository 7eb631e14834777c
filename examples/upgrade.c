/* upgrade: sends a firmware file to a device with a progress display, and
 * aborts cleanly on Ctrl-C: the signal handler only sets a flag, which the
 * progress callback reads; a callback that returns 0 aborts the transfer.
 * The password comes from the environment variable DARV_PASSWORD.
 *
 *   DARV_PASSWORD=... upgrade ADDRESS FILE
 *
 * Exit status: 0 when the device accepted the file, 1 on failure, 2 for bad
 * usage, 130 when interrupted. */
#include <signal.h>
#include <stdlib.h>

#include "common.h"

static volatile sig_atomic_t interrupted;

static void OnInterrupt(int signal) {
  (void)signal;
  interrupted = 1;
}

/* Called on this thread from inside dsc_Upgrade: phase 20 while the file is
 * sent, 40 while the device processes it, with the percent of each. */
static int DARV_CALL OnProgress(int code, int phase, int percent, int userValue) {
  static int lastPhase = -1, lastPercent = -1;
  (void)code;
  (void)userValue;
  if (interrupted) return 0;
  if (phase != lastPhase || percent != lastPercent) {
    printf("%s %3d%%\n", phase == 40 ? "device processing" : phase == 20 ? "sending" : "waiting", percent);
    fflush(stdout);
    lastPhase = phase;
    lastPercent = percent;
  }
  return 1;
}

int main(int argc, char **argv) {
  const char *password = getenv("DARV_PASSWORD");
  uint32_t address;
  DSINFO record;
  int handle, result;

  if (argc != 3 || !ParseAddress(argv[1], &address)) {
    fprintf(stderr, "usage: DARV_PASSWORD=... upgrade ADDRESS FILE\n");
    return 2;
  }
  signal(SIGINT, OnInterrupt);

  result = FindDevice(address, &record);
  if (result != DSC_OK) {
    fprintf(stderr, "no device at %s: %s (%d)\n", argv[1], ResultText(result), result);
    return 1;
  }
  if ((result = dsc_Attach(&record, &handle)) != DSC_OK) {
    fprintf(stderr, "attach: %s (%d)\n", ResultText(result), result);
    return 1;
  }
  dsc_LibSetTimeout(handle, 1000, 3);
  dsc_LibSetProc(handle, OnProgress, 0);
  /* The device may take up to two minutes to write the image. */
  dsc_LibSetUpgTimeout(handle, 120000);

  result = dsc_Login(handle, password != NULL ? password : "");
  if (result != DSC_OK) {
    fprintf(stderr, "login: %s (%d)\n", ResultText(result), result);
    dsc_Detach(handle);
    return 1;
  }

  result = dsc_Upgrade(handle, argv[2]);
  switch (result) {
    case DSC_OK:
      printf("the device accepted %s\n", argv[2]);
      break;
    case DSC_EABORT:
      printf("interrupted: the upgrade was aborted\n");
      break;
    case DSC_EFILE:
      fprintf(stderr, "cannot open %s\n", argv[2]);
      break;
    default:
      fprintf(stderr, "upgrade: %s (%d)\n", ResultText(result), result);
      break;
  }
  /* Logging out after an abort closes the connection, so the device drops
   * the partial image. Detach logs out too when the transfer already did. */
  dsc_Logout(handle);
  dsc_Detach(handle);
  if (result == DSC_EABORT) return 130;
  return result == DSC_OK ? 0 : 1;
}
