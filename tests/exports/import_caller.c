/* A plain C caller of the shipped library, linked the ordinary way: through
 * libdarv.so, libDARV.dll.a (MinGW) or DARV.lib (MSVC-style, without a C
 * runtime, so it uses nothing but darv.h). Exits with 0, or with the number
 * of the first step that gave the wrong result. No step sends anything. */
#include "darv.h"

static DSINFO record; /* all zero: no library or runtime call needed */

/* Each step: its number is the exit code when its result is wrong. */
#define STEP(n, ok) \
  if (!(ok)) return n

int main(void) {
  int handle = -1;
  STEP(1, dsc_LibSetTimeout(DSC_MAX_HANDLES, 1, 1) == DSC_EINVAL);
  STEP(2, dsc_Attach(0, &handle) == DSC_EINVAL);
  STEP(3, dsc_Attach(&record, &handle) == DSC_OK && handle >= 0 && handle < DSC_MAX_HANDLES);
  STEP(4, dsc_LibSetTimeout(handle, 100, 1) == DSC_OK);
  STEP(5, dsc_LibSetProc(handle, 0, 7) == DSC_OK);
  STEP(6, dsc_UpdateDSINFO(handle, &record) == DSC_OK);
  dsc_SetSearchOpt(-1, -1);
  STEP(7, dsc_Detach(handle) == DSC_OK);
  STEP(8, dsc_Detach(handle) == DSC_EINVAL);
  return 0;
}
