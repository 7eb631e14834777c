/* change_name: logs in to a device, changes its name and reads it back,
 * reporting each failure in words. The password comes from the environment
 * variable DARV_PASSWORD (empty when unset), never from the command line.
 *
 *   DARV_PASSWORD=... change_name ADDRESS NEW-NAME
 *
 * Exit status: 0 when the device took the new name, 1 on any failure, 2 for
 * bad usage. */
#include <stdlib.h>

#include "common.h"

static int handle = -1;
static int loggedIn;

/* Leaves the device as it was found: logged out and detached. */
static int Finish(int status) {
  if (loggedIn) dsc_Logout(handle);
  if (handle >= 0) dsc_Detach(handle);
  return status;
}

int main(int argc, char **argv) {
  const char *password = getenv("DARV_PASSWORD");
  uint32_t address;
  DSINFO record;
  char name[DSC_TEXT_FIELD], shown[4 * DSC_TEXT_FIELD + 1];
  int result;

  if (argc != 3 || !ParseAddress(argv[1], &address)) {
    fprintf(stderr, "usage: DARV_PASSWORD=... change_name ADDRESS NEW-NAME\n");
    return 2;
  }
  if (password == NULL) password = "";

  result = FindDevice(address, &record);
  if (result != DSC_OK) {
    fprintf(stderr, "no device at %s: %s (%d)\n", argv[1], ResultText(result), result);
    return 1;
  }
  result = dsc_Attach(&record, &handle);
  if (result != DSC_OK) {
    fprintf(stderr, "attach: %s (%d)\n", ResultText(result), result);
    return 1;
  }
  dsc_LibSetTimeout(handle, 500, 3);

  result = dsc_Login(handle, password);
  switch (result) {
    case DSC_OK:
      loggedIn = 1;
      break;
    case DSC_EFAIL:
      fprintf(stderr, "login: the device refused the password\n");
      return Finish(1);
    case DSC_EINVAL:
      fprintf(stderr, "login: the password is longer than %d characters\n", DSC_PASSWORD_FIELD - 1);
      return Finish(1);
    case DSC_ETIMEOUT:
      fprintf(stderr, "login: the device did not answer in time\n");
      return Finish(1);
    default:
      fprintf(stderr, "login: %s (%d)\n", ResultText(result), result);
      return Finish(1);
  }

  /* Checked before anything is sent: the field holds DSC_TEXT_FIELD - 1
   * characters. */
  result = dsc_SetName(handle, argv[2]);
  if (result == DSC_EINVAL) {
    fprintf(stderr, "set name: the name is longer than %d characters; nothing was sent\n", DSC_TEXT_FIELD - 1);
    return Finish(1);
  }
  if (result != DSC_OK) {
    fprintf(stderr, "set name: %s (%d)\n", ResultText(result), result);
    return Finish(1);
  }

  /* Read it back with a query, as any other program would see it. */
  memset(name, 0, sizeof name);
  result = dsc_GetName(handle, name);
  if (result != DSC_OK) {
    fprintf(stderr, "get name: %s (%d)\n", ResultText(result), result);
    return Finish(1);
  }
  printf("name is now \"%s\"\n", EscapedText(name, sizeof name, shown));
  return Finish(strcmp(name, argv[2]) == 0 ? 0 : 1);
}
