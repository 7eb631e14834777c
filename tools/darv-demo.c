/* darv-demo: the library's main job from a caller's side. Searches the
 * networks by broadcast, then for every device found: attach, locate, log in
 * with the password given, log out, detach. Prints each result code by name
 * and exits non-zero when a step fails or no device answers.
 *
 *   darv-demo [PASSWORD]
 *
 * Plain C on darv.h alone, so it is also a C caller of the header. */
#include <stdio.h>
#include <string.h>

#include "darv.h"

#define MAX_FOUND 16

static DSINFO found[MAX_FOUND];
static int foundCount;
static int passes;

/* The codes' names from the header's list of them. */
static const char *ResultName(int code) {
#define RESULT_NAME_CASE(value, name, text) \
  case name:                                \
    return #name;
  switch (code) {
    DARV_RESULT_CODES(RESULT_NAME_CASE)
    default:
      return "unknown";
  }
#undef RESULT_NAME_CASE
}

/* Addresses are held in network byte order: the octets as they lie. */
static void PrintAddress(const char *label, uint32_t address) {
  const unsigned char *b = (const unsigned char *)&address;
  printf("  %-8s %u.%u.%u.%u\n", label, b[0], b[1], b[2], b[3]);
}

static int DARV_CALL OnFound(DSINFO *record) {
  if (record == NULL) {
    ++passes;
    return 1;
  }
  if (foundCount < MAX_FOUND) found[foundCount++] = *record;
  return 1;
}

/* Runs one step, prints its result; returns 1 when it succeeded. */
static int Report(const char *step, int code) {
  printf("  %-20s %d %s\n", step, code, ResultName(code));
  return code == DSC_OK;
}

static int Exercise(const DSINFO *record, const char *password) {
  const unsigned char *m = record->macAddress;
  int handle = -1;
  int ok = 1;

  printf("device %02x:%02x:%02x:%02x:%02x:%02x\n", m[0], m[1], m[2], m[3], m[4], m[5]);
  PrintAddress("device", record->deviceAddress);
  PrintAddress("target", record->targetAddress);
  PrintAddress("local", record->localAddress);
  printf("  product  0x%08lx  model 0x%04x  direct %d\n", (unsigned long)record->productCode,
         (unsigned)record->modelCode, (record->flags & DSC_FLAG_DIRECT) != 0);

  if (!Report("dsc_Attach", dsc_Attach(record, &handle))) return 0;
  printf("  handle               %d\n", handle);
  ok &= Report("dsc_LibSetTimeout", dsc_LibSetTimeout(handle, 500, 3));
  ok &= Report("dsc_Locate", dsc_Locate(handle, 1));
  if (Report("dsc_Login", dsc_Login(handle, password))) {
    ok &= Report("dsc_Logout", dsc_Logout(handle));
  } else {
    ok = 0;
  }
  ok &= Report("dsc_Detach", dsc_Detach(handle));
  return ok;
}

int main(int argc, char **argv) {
  const char *password = argc > 1 ? argv[1] : "";
  int result, i, failures = 0;

  if (argc > 2 || (argc == 2 && strcmp(argv[1], "--help") == 0)) {
    fprintf(stderr, "usage: darv-demo [PASSWORD]\n");
    return 2;
  }

  /* Short passes: a device on a local network answers in milliseconds. */
  dsc_SetSearchOpt(300, 2);
  result = dsc_EnumSearch(0, OnFound);
  printf("dsc_EnumSearch         %d %s: %d device(s) in %d pass(es)\n", result, ResultName(result), foundCount, passes);
  if (result != DSC_OK) return 1;
  if (foundCount == 0) {
    fprintf(stderr, "no device answered the search\n");
    return 1;
  }
  for (i = 0; i < foundCount; ++i) failures += !Exercise(&found[i], password);
  printf("%d device(s), %d with a failed step\n", foundCount, failures);
  return failures == 0 ? 0 : 1;
}
