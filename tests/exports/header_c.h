/* What header_c.c, compiled as C, offers the C++ side of header_test. */
#ifndef DARVTEST_HEADER_C_H
#define DARVTEST_HEADER_C_H

#include <stddef.h>

#include "darv.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DARVTEST_LAYOUT_FIELDS 8
/* sizeof(DSINFO), then the offsets of productCode, modelCode, flags,
 * deviceAddress, targetAddress, localAddress and macAddress. */
void darvtest_CRecordLayout(size_t layout[DARVTEST_LAYOUT_FIELDS]);
SearchProc darvtest_CSearchProc(void);
ProgressProc darvtest_CProgressProc(void);

#ifdef __cplusplus
}
#endif

#endif
