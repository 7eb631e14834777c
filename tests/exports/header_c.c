/* darv.h compiled as C (C11, pedantic, warnings as errors): the header must
 * serve C callers. Reports the record layout and hands out callbacks the C
 * compiler built with the header's types, for header_test to compare and
 * call. */
#include "header_c.h"

#include <stddef.h>

#include "darv.h"

static int DARV_CALL CountFound(DSINFO *record) { return record == NULL ? 2 : (int)record->flags; }

static int DARV_CALL SumProgress(int code, int phase, int percent, int userValue) {
  return code + phase + percent + userValue;
}

void darvtest_CRecordLayout(size_t layout[DARVTEST_LAYOUT_FIELDS]) {
  layout[0] = sizeof(DSINFO);
  layout[1] = offsetof(DSINFO, productCode);
  layout[2] = offsetof(DSINFO, modelCode);
  layout[3] = offsetof(DSINFO, flags);
  layout[4] = offsetof(DSINFO, deviceAddress);
  layout[5] = offsetof(DSINFO, targetAddress);
  layout[6] = offsetof(DSINFO, localAddress);
  layout[7] = offsetof(DSINFO, macAddress);
}

SearchProc darvtest_CSearchProc(void) { return CountFound; }
ProgressProc darvtest_CProgressProc(void) { return SumProgress; }
